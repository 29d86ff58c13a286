#include "archive/archive_writer.h"

#include "textfile/text_reader.h"

namespace arklet {

namespace {

constexpr std::string_view kStartLine = "\x03\x03\x03\x03";
constexpr std::string_view kEndLine = "\x04\x04\x04\x04";

// Drops the record unless it was completed.
class RecordGuard {
 public:
  explicit RecordGuard(ArchiveJournal& journal) : journal_(journal) {}
  ~RecordGuard() {
    if (!complete_) journal_.dropRecord();
  }
  RecordGuard(const RecordGuard&) = delete;
  RecordGuard& operator=(const RecordGuard&) = delete;
  // The record is whole.
  void complete() { complete_ = true; }

 private:
  ArchiveJournal& journal_;
  bool complete_ = false;
};

}  // namespace

std::vector<std::string_view> wrapBodyLine(std::string_view line) {
  std::vector<std::string_view> pieces;
  wrapBodyLine(line,
               [&pieces](std::string_view piece) { pieces.push_back(piece); });
  return pieces;
}

namespace {

// The record from its start line to the empty line before the text.
void writeRecordHead(ArchiveJournal& journal, const MessageHeader& header) {
  journal.writeLine(kStartLine);
  journal.writeLine({"Post: ", header.dateText});
  journal.writeLine({"From: ", header.fromName, ", ", header.origAddress});
  journal.writeLine({"To:   ", header.toName, ", ", header.destAddress});
  journal.writeLine({"Subj: ", header.subject});
  journal.writeLine({"Stat:", header.statusText});
  journal.writeLine("");
}

void writeBodyLine(ArchiveJournal& journal, std::string_view line) {
  wrapBodyLine(
      line, [&journal](std::string_view piece) { journal.writeLine(piece); });
}

}  // namespace

void appendArchiveRecord(ArchiveJournal& journal, TextReader& message,
                         const MessageHeader& header, std::string_view key) {
  journal.beginRecord();
  RecordGuard guard(journal);
  writeRecordHead(journal, header);
  message.seekTo(layout::kTextOffset);
  TextLine line;
  do {
    message.readLine(line);
    writeBodyLine(journal, line);
  } while (!message.atEnd());
  message.close();
  journal.writeLine(kEndLine);
  journal.commitRecord(key);
  guard.complete();
}

void appendArchiveRecord(ArchiveJournal& journal, const TextLines& text,
                         const MessageHeader& header, std::string_view key) {
  journal.beginRecord();
  RecordGuard guard(journal);
  writeRecordHead(journal, header);
  for (size_t n = 0; n < text.size(); ++n) writeBodyLine(journal, text[n]);
  journal.writeLine(kEndLine);
  journal.commitRecord(key);
  guard.complete();
}

}  // namespace arklet
