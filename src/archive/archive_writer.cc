#include "archive/archive_writer.h"

#include <algorithm>
#include <cstring>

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

// Puts the pieces one after another where the record's next lines go,
// with one look at the room; false, with nothing written, while the record
// goes out as it is made. The pieces are known here, the fixed ones with
// their lengths, so each is copied as such.
template <typename... Pieces>
bool putLines(ArchiveJournal& journal, const Pieces&... pieces) {
  const size_t length = (std::string_view(pieces).size() + ...);
  char* at = journal.roomForLines(length);
  if (at == nullptr) return false;
  const auto put = [&at](std::string_view piece) {
    std::memcpy(at, piece.data(), piece.size());
    at += piece.size();
  };
  (put(pieces), ...);
  journal.wroteLines(length);
  return true;
}

void writeRecordLines(ArchiveJournal& journal, const MessageHeader& header,
                      std::string_view body) {
  if (putLines(journal, kPostLine, header.dateText, kFromLine, header.fromName,
               kComma, header.origAddress, kToLine, header.toName, kComma,
               header.destAddress, kSubjectLine, header.subject, kStatusLine,
               header.statusText, kHeadEnd, body, kEndLines)) {
    return;
  }
  writeRecordHead(journal, header);
  journal.writeLines(body);
  journal.writeLine(kEndLine);
}

}  // namespace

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
