// What the handling of one message works with: the run's lists, counts and
// report, set up by the run driver and living for the whole run.
#pragma once

#include <string>

#include "archive/archive_journal.h"
#include "host/host.h"
#include "lists/exclude_list.h"
#include "lists/saved_ledger.h"
#include "message/message_header.h"
#include "run/record_batch.h"
#include "run/report.h"
#include "run/run_counters.h"

namespace arklet {

struct RunContext {
  Host& host;
  Report& report;
  SavedLedger& ledger;
  ExcludeList& excludeList;
  RunCounters& counters;
  // The archive and its journal.
  ArchiveJournal& journal;
  // The records and report lines not yet written out.
  RecordBatch& batch;
  // The header and key of the message being handled, in room that one
  // message after another reuses.
  MessageHeader header{};
  std::string key{};
};

}  // namespace arklet
