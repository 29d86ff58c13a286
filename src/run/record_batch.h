// The records of a run leave the archive writer in batches. What the run
// shows and records of a message whose record has not gone out yet is
// marked, so that a failure leaves the report and the ledger as they would
// stand had every record gone out on its own: every message up to the first
// record that did not stay, and none after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "archive/archive_journal.h"
#include "lists/saved_ledger.h"
#include "run/report.h"

namespace arklet {

class RecordBatch {
 public:
  RecordBatch(Report& report, SavedLedger& ledger, ArchiveJournal& journal)
      : report_(report), ledger_(ledger), journal_(journal) {}
  RecordBatch(const RecordBatch&) = delete;
  RecordBatch& operator=(const RecordBatch&) = delete;

  // From now on records are held until they come to a batch. Only when
  // every report line is held too: a report line shown at once would show
  // a record that might not stay.
  void holdRecords() {
    if (report_.holdsEveryLine()) limit_ = kRecordBatchBytes;
  }
  // The report lines of a message about to be saved are shown.
  void markRecord();
  // A message has been handled: writes out what is held once it comes to a
  // batch (at once when records are not held).
  void afterMessage() {
    if (journal_.heldBytes() > 0 && journal_.heldBytes() >= limit_) writeOut();
    if (report_.heldBytes() >= kRecordBatchBytes) writeOut();
  }
  // Writes out the records held and then the report lines held.
  void writeOut();
  // On the way out of a failed run: writes out the records held if it can,
  // and takes back the report lines and ledger keys of messages after the
  // first record that did not stay.
  void settleQuietly() noexcept;

 private:
  struct Mark {
    uint64_t record;     // the record's number in the run
    size_t reportBytes;  // the report held, up to the message's lines
    size_t ledgerLines;  // the keys recorded before the message's
  };

  Report& report_;
  SavedLedger& ledger_;
  ArchiveJournal& journal_;
  size_t limit_ = 0;
  std::vector<Mark> marks_;
};

}  // namespace arklet
