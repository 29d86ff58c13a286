/*
 * Notes where the journal, the report and the ledger stand before a record, so that a failed run
 * can cut the last two back to the first record not kept.
 */
#include "run/record_batch.h"

namespace arklet {

void RecordBatch::markRecord() {
  marks_.push_back(
      {journal_.recordsCommitted(), report_.heldBytes(), ledger_.recorded()});
}

void RecordBatch::writeOut() {
  journal_.writeRecords();
  report_.flush();
  // Marks go last: after a write that throws, settleQuietly still needs them.
  marks_.clear();
}

void RecordBatch::settleQuietly() noexcept {
  journal_.writeRecordsQuietly();
  const uint64_t kept = journal_.recordsKept();
  for (const Mark& mark : marks_) {
    if (mark.record < kept) continue;
    report_.dropHeldFrom(mark.reportBytes);
    ledger_.forgetRecordedFrom(mark.ledgerLines);
    break;
  }
  marks_.clear();
}

}  // namespace arklet
