// What the handling of one message works with: the run's lists, counts and
// pending output, set up by the run driver and living for the whole run.
#pragma once

#include <string>

#include "host/host.h"
#include "lists/exclude_list.h"
#include "lists/saved_ledger.h"
#include "message/message_header.h"
#include "run/pending_output.h"
#include "run/run_counters.h"
#include "run/run_scratch.h"

namespace arklet {

struct RunContext {
  Host& host;
  // Where the message's report lines, key and record go.
  PendingOutput& pending;
  SavedLedger& ledger;
  ExcludeList& excludeList;
  RunCounters& counters;
  RunScratch& scratch;
  // The header and key of the message being handled, in room that one
  // message after another reuses.
  MessageHeader header{};
  std::string key{};
};

}  // namespace arklet
