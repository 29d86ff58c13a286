#include "archive/record_format.h"

#include <algorithm>
#include <cstring>

#include "textfile/plain_bytes.h"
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

void BodyWriter::addText(TextReader& text, KludgeAddresses& kludges) {
  lineStart_ = pieceStart_ = used_;
  lineBegun_ = afterLineFeed_ = afterLineEnd_ = wholeLine_ = false;
  for (;;) {
    const std::string_view block = text.unreadBytes();
    if (block.empty()) break;
    // A byte of text never takes more than two in the body: room for the
    // whole block is made once.
    makeRoom(used_ + mostBytesOf(block.size()));
    bool endOfText = false;
    text.consume(addBlock(block, kludges, endOfText));
    if (endOfText) break;
  }
  if (lineBegun_) {
    makeRoom(used_ + kLineEnd.size());
    endLine(kludges, 0);
  }
}

size_t BodyWriter::addBlock(std::string_view block, KludgeAddresses& kludges,
                            bool& endOfText) {
  const char* const in = block.data();
  const size_t n = block.size();
  size_t at = 0;
  if (afterLineEnd_ && in[0] == '\n') at = 1;
  afterLineEnd_ = false;
  // The state lives in locals within the block, where the stores into the
  // room cannot touch it, and goes back to the members around endLine()
  // and at the end.
  char* room = room_.bytes.get();
  size_t used = used_;
  size_t lineStart = lineStart_;
  size_t pieceStart = pieceStart_;
  bool lineBegun = lineBegun_;
  bool afterLineFeed = afterLineFeed_;
  bool wholeLine = wholeLine_;
  // Ends a piece of 80 bytes where wrapBodyLine() ends it; leaves a kludge
  // line whole until it ends.
  const auto breakPiece = [&] {
    char* const piece = room + pieceStart;
    if (pieceStart == lineStart && piece[0] == kKludgeMark) {
      wholeLine = true;
      return;
    }
    // The last blank among the first 79 bytes ends the piece.
    size_t blankEnd = kWrapWidth;
    while (blankEnd > 0 && piece[blankEnd - 1] != ' ') --blankEnd;
    if (blankEnd == 0) {
      // No blank: CR LF after byte 79, the 80th two further on.
      piece[kWrapWidth + 2] = piece[kWrapWidth];
      piece[kWrapWidth] = '\r';
      piece[kWrapWidth + 1] = '\n';
      pieceStart += kWrapWidth + 2;
      used += 2;
      return;
    }
    // CR LF in place of the blank, the bytes after it one further on.
    const size_t blank = blankEnd - 1;
    for (size_t i = kWrapWidth; i > blank; --i) piece[i + 1] = piece[i];
    piece[blank] = '\r';
    piece[blank + 1] = '\n';
    pieceStart += blank + 2;
    used += 1;
  };
  while (at < n) {
    // The plain bytes up to the next byte of the four, the piece's 80th
    // byte or the block's end; none when a byte of the four comes first.
    const size_t limit =
        wholeLine ? n - at : kWrapWidth + 1 - (used - pieceStart);
    const size_t copied = copyPlainBytes(in + at, n - at, limit, room + used);
    if (copied > 0) {
      at += copied;
      used += copied;
      lineBegun = true;
      afterLineFeed = false;
      if (!wholeLine && used - pieceStart > kWrapWidth) {
        breakPiece();
        continue;
      }
      if (at == n) break;
    }
    const char c = in[at];
    if (c == kEndOfText) {
      endOfText = true;
      break;
    }
    ++at;
    lineBegun = true;
    if (c == '\0') {
      afterLineFeed = false;
    } else if (c == '\r' && !afterLineFeed) {
      if (used > lineStart && room[lineStart] == kKludgeMark) {
        used_ = used;
        lineStart_ = lineStart;
        endLine(kludges, n - at);
        room = room_.bytes.get();
        used = used_;
      } else {
        room[used] = '\r';
        room[used + 1] = '\n';
        used += 2;
      }
      lineStart = pieceStart = used;
      lineBegun = wholeLine = false;
      if (at == n) {
        afterLineEnd_ = true;
      } else if (in[at] == '\n') {
        ++at;
      }
    } else {
      // A LF, or a CR right after one: a byte of the line.
      room[used++] = c;
      afterLineFeed = c == '\n';
      if (!wholeLine && used - pieceStart > kWrapWidth) breakPiece();
    }
  }
  used_ = used;
  lineStart_ = lineStart;
  pieceStart_ = pieceStart;
  lineBegun_ = lineBegun;
  afterLineFeed_ = afterLineFeed;
  wholeLine_ = wholeLine;
  return at;
}

void BodyWriter::endLine(KludgeAddresses& kludges, size_t bytesLeft) {
  const std::string_view line(room_.bytes.get() + lineStart_,
                              used_ - lineStart_);
  if (!line.empty() && line[0] == kKludgeMark) {
    // Written whole: a piece breaks only a line that is no kludge.
    kludges.line(line);
    if (line.size() > kWrapWidth) {
      kludgeLine_.assign(line);
      makeRoom(lineStart_ + mostBytesOf(kludgeLine_.size()) +
               mostBytesOf(bytesLeft));
      used_ = lineStart_;
      char* out = room_.bytes.get() + lineStart_;
      wrapBodyLine(kludgeLine_, [&out](std::string_view piece) {
        std::memcpy(out, piece.data(), piece.size());
        out += piece.size();
        *out++ = '\r';
        *out++ = '\n';
      });
      used_ = size_t(out - room_.bytes.get());
      lineStart_ = pieceStart_ = used_;
      lineBegun_ = afterLineFeed_ = wholeLine_ = false;
      return;
    }
  }
  room_.bytes[used_++] = '\r';
  room_.bytes[used_++] = '\n';
  lineStart_ = pieceStart_ = used_;
  lineBegun_ = afterLineFeed_ = wholeLine_ = false;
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
