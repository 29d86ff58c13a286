#include "archive/archive_writer.h"

#include <algorithm>
#include <cstring>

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

// The same record head, written in one place, and then the body made
// already and the end line.
constexpr std::string_view kPostLine = "\x03\x03\x03\x03\r\nPost: ";
constexpr std::string_view kFromLine = "\r\nFrom: ";
constexpr std::string_view kToLine = "\r\nTo:   ";
constexpr std::string_view kSubjectLine = "\r\nSubj: ";
constexpr std::string_view kStatusLine = "\r\nStat:";
constexpr std::string_view kComma = ", ";
constexpr std::string_view kHeadEnd = "\r\n\r\n";
constexpr std::string_view kEndLines = "\x04\x04\x04\x04\r\n";

char* put(char* at, std::string_view bytes) {
  std::memcpy(at, bytes.data(), bytes.size());
  return at + bytes.size();
}

void writeRecordLines(ArchiveJournal& journal, const MessageHeader& header,
                      std::string_view body) {
  const size_t length =
      kPostLine.size() + header.dateText.size() + kFromLine.size() +
      header.fromName.size() + kComma.size() + header.origAddress.size() +
      kToLine.size() + header.toName.size() + kComma.size() +
      header.destAddress.size() + kSubjectLine.size() + header.subject.size() +
      kStatusLine.size() + header.statusText.size() + kHeadEnd.size() +
      body.size() + kEndLines.size();
  char* at = journal.roomForLines(length);
  if (at == nullptr) {
    writeRecordHead(journal, header);
    journal.writeLines(body);
    journal.writeLine(kEndLine);
    return;
  }
  at = put(at, kPostLine);
  at = put(at, header.dateText);
  at = put(at, kFromLine);
  at = put(at, header.fromName);
  at = put(at, kComma);
  at = put(at, header.origAddress);
  at = put(at, kToLine);
  at = put(at, header.toName);
  at = put(at, kComma);
  at = put(at, header.destAddress);
  at = put(at, kSubjectLine);
  at = put(at, header.subject);
  at = put(at, kStatusLine);
  at = put(at, header.statusText);
  at = put(at, kHeadEnd);
  at = put(at, body);
  put(at, kEndLines);
  journal.wroteLines(length);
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

// The pieces of a line and their line ends never take more than two bytes
// a byte of the line, and two for an empty line.
namespace {

// The room of the body made last, for the next message's: a run saves one
// message after another, and so takes its room once.
struct SpareRoom {
  std::unique_ptr<char[]> bytes;  // NOLINT(modernize-avoid-c-arrays)
  size_t size = 0;
};

SpareRoom& spareRoom() {
  static SpareRoom spare;
  return spare;
}

}  // namespace

RecordBody::RecordBody(size_t textBytes) : size_(2 * textBytes + 2) {
  SpareRoom& spare = spareRoom();
  if (spare.bytes && spare.size >= size_) {
    bytes_ = std::move(spare.bytes);
    size_ = spare.size;
  } else {
    // NOLINTNEXTLINE(modernize-avoid-c-arrays): room not filled first
    bytes_ = std::make_unique_for_overwrite<char[]>(size_);
  }
}

RecordBody::~RecordBody() {
  SpareRoom& spare = spareRoom();
  if (bytes_ && (!spare.bytes || spare.size < size_)) {
    spare.bytes = std::move(bytes_);
    spare.size = size_;
  }
}

void RecordBody::addWrappedLine(std::string_view line) {
  const size_t most = 2 * line.size() + 2;
  if (used_ + most > size_) {
    const size_t size = std::max(used_ + most, 2 * size_);
    // NOLINTNEXTLINE(modernize-avoid-c-arrays): room not filled first
    auto larger = std::make_unique_for_overwrite<char[]>(size);
    std::memcpy(larger.get(), bytes_.get(), used_);
    bytes_ = std::move(larger);
    size_ = size;
  }
  char* out = bytes_.get() + used_;
  wrapBodyLine(line, [&out](std::string_view piece) {
    std::memcpy(out, piece.data(), piece.size());
    out += piece.size();
    *out++ = '\r';
    *out++ = '\n';
  });
  used_ = size_t(out - bytes_.get());
}

void appendArchiveRecord(ArchiveJournal& journal, const RecordBody& body,
                         const MessageHeader& header, std::string_view key) {
  journal.beginRecord();
  RecordGuard guard(journal);
  writeRecordLines(journal, header, body.bytes());
  journal.commitRecord(key);
  guard.complete();
}

}  // namespace arklet
