#include "archive/record_format.h"

#include <algorithm>
#include <cstring>

#include "textfile/text.h"

namespace arklet {

std::vector<std::string_view> wrapBodyLine(std::string_view line) {
  std::vector<std::string_view> pieces;
  wrapBodyLine(line,
               [&pieces](std::string_view piece) { pieces.push_back(piece); });
  return pieces;
}

namespace {

// The most a line takes in the body: its pieces and their line ends never
// take more than two bytes a byte of the line, and two for an empty line.
size_t mostBytesOf(size_t lineBytes) { return 2 * lineBytes + 2; }

}  // namespace

BodyWriter::BodyWriter(BodyRoom& room, size_t textBytes) : room_(room) {
  makeRoom(mostBytesOf(textBytes));
}

void BodyWriter::makeRoom(size_t size) {
  if (size <= room_.size) return;
  const size_t larger = std::max(size, 2 * room_.size);
  // NOLINTNEXTLINE(modernize-avoid-c-arrays): written before it is read
  auto bytes = std::make_unique_for_overwrite<char[]>(larger);
  if (used_ > 0) std::memcpy(bytes.get(), room_.bytes.get(), used_);
  room_.bytes = std::move(bytes);
  room_.size = larger;
}

void BodyWriter::addWrappedLine(std::string_view line) {
  makeRoom(used_ + mostBytesOf(line.size()));
  char* out = room_.bytes.get() + used_;
  wrapBodyLine(line, [&out](std::string_view piece) {
    std::memcpy(out, piece.data(), piece.size());
    out += piece.size();
    *out++ = '\r';
    *out++ = '\n';
  });
  used_ = size_t(out - room_.bytes.get());
}

void appendRecord(std::string& out, const MessageHeader& header,
                  std::string_view body) {
  appendPieces(out,
               {kStartLine, kLineEnd,                                         //
                "Post: ",   header.dateText,   kLineEnd,                      //
                "From: ",   header.fromName,   ", ",     header.origAddress,  //
                kLineEnd,                                                     //
                "To:   ",   header.toName,     ", ",     header.destAddress,  //
                kLineEnd,                                                     //
                "Subj: ",   header.subject,    kLineEnd,                      //
                "Stat:",    header.statusText, kLineEnd,                      //
                kLineEnd,                                                     //
                body,                                                         //
                kEndLine,   kLineEnd});
}

}  // namespace arklet
