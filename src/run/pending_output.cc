#include "run/pending_output.h"

#include "archive/record_format.h"

namespace arklet {

void PendingOutput::reportLine(std::string_view line) {
  if (batch_.empty()) {
    report_.reportLine(line);
    return;
  }
  lineBytes_ += line.size() + kLineEnd.size();
  lines_ += line;
  items_.push_back({Kind::ReportLine, lines_.size()});
}

void PendingOutput::recordKey(std::string_view key) {
  ledger_.reserve(key);
  if (batch_.empty()) {
    ledger_.recordReserved();
    return;
  }
  items_.push_back({Kind::LedgerKey, 0});
}

void PendingOutput::addRecord(const MessageHeader& header,
                              std::string_view body, std::string_view key) {
  // One look at the archive's name serves a whole batch: a record joins the
  // held ones where they go, so a move of the archive takes effect from the
  // next batch on.
  if (batch_.empty() && !journal_.beginRecord()) {
    journal_.leaveArchive();
    journal_.beginRecord();
  }
  // The key's line and its place behind the record are made before the
  // record joins the batch: a record held never lacks its key, whatever
  // runs out, or the next run would archive it again.
  ledger_.reserve(key);
  items_.reserve(items_.size() + 2);
  batch_.add(key, [&header, body](std::string& bytes) {
    appendRecord(bytes, header, body);
  });
  items_.push_back({Kind::Record, 0});
  items_.push_back({Kind::LedgerKey, 0});
}

void PendingOutput::afterMessage() {
  if (!batch_.empty() && batch_.bytes().size() >= limit_) writeOut();
  if (report_.heldBytes() + lineBytes_ >= kRecordBatchBytes) writeOut();
}

void PendingOutput::handOn(size_t kept) {
  // Emptied however the hand-on ends; the room stays for the next batch.
  struct Emptied {
    PendingOutput& pending;
    ~Emptied() {
      pending.items_.clear();
      pending.batch_.clear();
      pending.lines_.clear();
      pending.lineBytes_ = 0;
    }
  } emptied{*this};
  size_t end = 0;
  for (size_t records = 0; end < items_.size(); ++end) {
    if (items_[end].kind == Kind::Record && records++ == kept) break;
  }
  for (size_t i = 0; i < end; ++i) {
    if (items_[i].kind == Kind::LedgerKey) ledger_.recordReserved();
  }
  size_t lineBegin = 0;
  for (size_t i = 0; i < end; ++i) {
    if (items_[i].kind != Kind::ReportLine) continue;
    const size_t lineEnd = items_[i].lineEnd;
    report_.reportLine(
        std::string_view(lines_).substr(lineBegin, lineEnd - lineBegin));
    lineBegin = lineEnd;
  }
}

void PendingOutput::writeOut() {
  if (!batch_.empty()) {
    const size_t kept = journal_.writeQuietly(batch_);
    const bool failed = journal_.writeFailed();
    handOn(kept);
    if (failed) journal_.throwWriteFailure();
  }
  report_.flush();
}

void PendingOutput::settleQuietly() noexcept {
  const size_t kept = batch_.empty() ? 0 : journal_.writeQuietly(batch_);
  try {
    handOn(kept);
  } catch (...) {
    // The report lines that could not be held go; the keys are handed on
    // before them.
  }
}

}  // namespace arklet
