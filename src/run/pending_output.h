// What the run has made of its messages and not yet put out: report lines,
// ledger keys and archive records, in the order the messages came. The
// records leave for the archive a batch at a time; what came before the
// first record the archive did not take is then handed on, the lines to the
// report and the keys to the ledger, and what came after it never is. A
// failure so leaves the report and the ledger as they would stand had every
// record gone out on its own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive_journal.h"
#include "archive/record_batch.h"
#include "lists/saved_ledger.h"
#include "message/message_header.h"
#include "run/report.h"

namespace arklet {

class PendingOutput {
 public:
  PendingOutput(Report& report, SavedLedger& ledger, ArchiveJournal& journal)
      : report_(report), ledger_(ledger), journal_(journal) {}
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;

  // From now on records are held until they come to a batch; only when the
  // report holds every line, since a line shown at once would show a
  // record that might not stay.
  void holdRecords() {
    if (report_.holdsEveryLine()) limit_ = kRecordBatchBytes;
  }
  // Adds a report line; it goes to the report at once when no record waits
  // before it.
  void reportLine(std::string_view line);
  // Adds the key of a message not archived for the ledger, which counts
  // its room at once. REQUIRES: the ledger's requireRoomFor(key) passed.
  void recordKey(std::string_view key);
  // Adds the record of the message whose header is header and whose body
  // a BodyWriter made, and its key, for the journal and the ledger. Throws
  // when the archive cannot be opened, the journal written or room made,
  // with nothing of the record written and held. REQUIRES: the ledger's
  // requireRoomFor(key) passed.
  void addRecord(const MessageHeader& header, std::string_view body,
                 std::string_view key);
  // A message has been handled: writes out what is held once it comes to
  // a batch, at once when records are not held.
  void afterMessage();
  // Writes the records held to the archive, hands on what came before the
  // first one that did not stay, and writes out the report's lines. Throws
  // when a record did not stay.
  void writeOut();
  // On the way out of a failed run: writes the records held if it can and
  // hands on what came before the first one that did not stay, dropping
  // the rest; the report's lines stay held for the fatal-error exit. Never
  // throws.
  void settleQuietly() noexcept;

 private:
  enum class Kind { ReportLine, LedgerKey, Record };
  struct Item {
    Kind kind;
    size_t lineEnd;  // where a ReportLine's line ends in lines_
  };

  // Hands on every item before the (kept + 1)-th record and drops the rest,
  // the records held included. Keys go first: they may not be lost to a
  // report line that fails.
  void handOn(size_t kept);

  Report& report_;
  SavedLedger& ledger_;
  ArchiveJournal& journal_;
  size_t limit_ = 0;
  // Every item from the first record held on, and the records themselves.
  std::vector<Item> items_;
  RecordBatch batch_;
  // The report lines among the items, one after another.
  std::string lines_;
  size_t lineBytes_ = 0;  // the bytes they take in the report
};

}  // namespace arklet
