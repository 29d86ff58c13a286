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

// The most plain bytes copied at once into a piece of pieceBytes bytes:
// enough for it to pass its 79 bytes, in whole steps of copyPlainBytes().
// A piece so grows to at most 79 + kPlainStep bytes before it is broken;
// the bytes beyond the 79th are then moved along, in room made by the two
// bytes the body may take for each byte of text.
size_t plainBytesFor(size_t pieceBytes) {
  return (kWrapWidth + 1 - pieceBytes + kPlainStep - 1) / kPlainStep *
         kPlainStep;
}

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
  // The state lives in locals within the block, written back before a
  // call that uses it and at the end.
  char* room = room_.bytes.get();
  size_t used = used_;
  size_t pieceStart = pieceStart_;
  while (at < n) {
    char c = in[at];
    if (!endsPlainBytes(c)) {
      // Up to the next byte of the four, past the piece's 79th byte or to
      // the block's end.
      size_t most = n - at;
      if (!wholeLine_) most = std::min(most, plainBytesFor(used - pieceStart));
      const size_t copied = copyPlainBytes(in + at, most, room + used);
      at += copied;
      used += copied;
      lineBegun_ = true;
      afterLineFeed_ = false;
      while (!wholeLine_ && used - pieceStart > kWrapWidth) {
        breakPiece(room, pieceStart, used);
      }
      if (at == n) break;
      c = in[at];
      if (!endsPlainBytes(c)) continue;
    }
    if (c == kEndOfText) {
      endOfText = true;
      break;
    }
    ++at;
    lineBegun_ = true;
    if (c == '\0') {
      afterLineFeed_ = false;
    } else if (c == '\r' && !afterLineFeed_) {
      if (used > lineStart_ && room[lineStart_] == kKludgeMark) {
        used_ = used;
        endLine(kludges, n - at);
        room = room_.bytes.get();
        used = used_;
      } else {
        room[used] = '\r';
        room[used + 1] = '\n';
        used += 2;
        lineStart_ = used;
        lineBegun_ = wholeLine_ = false;
      }
      pieceStart = lineStart_;
      if (at == n) {
        afterLineEnd_ = true;
      } else if (in[at] == '\n') {
        ++at;
      }
    } else {
      // A LF, or a CR right after one: a byte of the line.
      room[used++] = c;
      afterLineFeed_ = c == '\n';
      while (!wholeLine_ && used - pieceStart > kWrapWidth) {
        breakPiece(room, pieceStart, used);
      }
    }
  }
  used_ = used;
  pieceStart_ = pieceStart;
  return at;
}

void BodyWriter::breakPiece(char* room, size_t& pieceStart, size_t& used) {
  char* const piece = room + pieceStart;
  const size_t length = used - pieceStart;
  if (pieceStart == lineStart_ && piece[0] == kKludgeMark) {
    wholeLine_ = true;
    return;
  }
  // The last blank among the first 79 bytes ends the piece.
  size_t blankEnd = kWrapWidth;
  while (blankEnd > 0 && piece[blankEnd - 1] != ' ') --blankEnd;
  if (blankEnd == 0) {
    // No blank: CR LF after byte 79, the bytes after it two further on.
    std::memmove(piece + kWrapWidth + 2, piece + kWrapWidth,
                 length - kWrapWidth);
    piece[kWrapWidth] = '\r';
    piece[kWrapWidth + 1] = '\n';
    pieceStart += kWrapWidth + 2;
    used += 2;
    return;
  }
  // CR LF in place of the blank, the bytes after it one further on.
  const size_t blank = blankEnd - 1;
  std::memmove(piece + blank + 2, piece + blank + 1, length - blank - 1);
  piece[blank] = '\r';
  piece[blank + 1] = '\n';
  pieceStart += blank + 2;
  used += 1;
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
