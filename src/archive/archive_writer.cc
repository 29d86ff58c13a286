#include "archive/archive_writer.h"

#include "textfile/text_reader.h"
#include "textfile/text_writer.h"

namespace arklet {

namespace {

constexpr std::string_view kStartLine = "\x03\x03\x03\x03";
constexpr std::string_view kEndLine = "\x04\x04\x04\x04";

// Cuts the archive back to what it held before the record unless the record
// was completed.
class RecordGuard {
 public:
  explicit RecordGuard(TextWriter& archive) : archive_(archive) {}
  ~RecordGuard() {
    if (!complete_) archive_.restoreQuietly();
  }
  RecordGuard(const RecordGuard&) = delete;
  RecordGuard& operator=(const RecordGuard&) = delete;
  // The record is whole and noted in the journal.
  void complete() { complete_ = true; }

 private:
  TextWriter& archive_;
  bool complete_ = false;
};

}  // namespace

std::vector<std::string_view> wrapBodyLine(std::string_view line) {
  std::vector<std::string_view> pieces;
  wrapBodyLine(line,
               [&pieces](std::string_view piece) { pieces.push_back(piece); });
  return pieces;
}

void appendArchiveRecord(ArchiveJournal& journal, TextReader& message,
                         const MessageHeader& header, std::string_view key) {
  TextWriter archive = journal.beginRecord();
  RecordGuard guard(archive);
  archive.writeLine(kStartLine);
  archive.writeLine("Post: " + header.dateText);
  archive.writeLine("From: " + header.fromName + ", " + header.origAddress);
  archive.writeLine("To:   " + header.toName + ", " + header.destAddress);
  archive.writeLine("Subj: " + header.subject);
  archive.writeLine("Stat:" + header.statusText);
  archive.writeLine("");
  message.seekTo(layout::kTextOffset);
  TextLine line;
  do {
    message.readLine(line);
    wrapBodyLine(
        line, [&archive](std::string_view piece) { archive.writeLine(piece); });
  } while (!message.atEnd());
  message.close();
  archive.writeLine(kEndLine);
  journal.commitRecord(archive, key);
  guard.complete();
}

}  // namespace arklet
