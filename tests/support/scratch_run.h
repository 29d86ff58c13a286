// The run that one message is handled in, set up in scratch directories for
// tests of processMessage and archiveMessage.
#pragma once

#include "archive/archive_journal.h"
#include "lists/exclude_list.h"
#include "lists/saved_ledger.h"
#include "run/pending_output.h"
#include "run/report.h"
#include "run/run_context.h"
#include "run/run_counters.h"
#include "run/run_scratch.h"
#include "support/faulty_host.h"
#include "support/temp_dir.h"

namespace arklet::testing {

// A netmail directory (area) for the message files and the ledger, and a
// current directory (cwd) for the exclude list and the archive, current for
// the object's lifetime; the report goes to host's standard output in
// direct mode. The lists are neither loaded nor opened.
struct ScratchRun {
  TempDir area;
  TempDir cwd;
  InDirectory inCwd{cwd.path()};
  FaultyHost host;
  Report report{host};
  SavedLedger ledger{host, area.path() + "/"};
  ExcludeList excludeList;
  RunCounters counters;
  ArchiveJournal journal{host, host.directoryStatus(area.path() + "/")};
  PendingOutput pending{report, ledger, journal};
  RunScratch scratch;
  RunContext run{host, pending, ledger, excludeList, counters, scratch};

  // Sets the report to direct mode.
  ScratchRun() { report.setMode(ReportMode::Direct); }
};

}  // namespace arklet::testing
