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
  if (line_.used > 0) std::memcpy(bytes.get(), room_.bytes.get(), line_.used);
  room_.bytes = std::move(bytes);
  room_.size = larger;
}

void BodyWriter::addText(TextReader& text, KludgeAddresses& kludges) {
  line_ = Line{line_.used, line_.used, line_.used};
  afterLineEnd_ = false;
  for (;;) {
    const std::string_view block = text.unreadBytes();
    if (block.empty()) break;
    // A byte of text never takes more than two in the body: room for the
    // whole block is made once.
    makeRoom(line_.used + mostBytesOf(block.size()));
    bool endOfText = false;
    text.consume(addBlock(block, kludges, endOfText));
    if (endOfText) break;
  }
  if (line_.begun) {
    makeRoom(line_.used + kLineEnd.size());
    endLine(line_, kludges, 0);
  }
}

size_t BodyWriter::addBlock(std::string_view block, KludgeAddresses& kludges,
                            bool& endOfText) {
  const char* const in = block.data();
  const size_t n = block.size();
  size_t at = afterLineEnd_ && in[0] == '\n' ? 1 : 0;
  afterLineEnd_ = false;
  Line line = line_;
  char* room = room_.bytes.get();
  while (at < n) {
    // The plain bytes up to the next byte of the four, the piece's 80th
    // byte or the block's end; none when a byte of the four comes first.
    const size_t limit =
        line.whole ? n - at : kWrapWidth + 1 - (line.used - line.pieceStart);
    const size_t copied =
        copyPlainBytes(in + at, n - at, limit, room + line.used);
    if (copied > 0) {
      at += copied;
      line.used += copied;
      line.begun = true;
      line.afterLineFeed = false;
      if (!line.whole && line.used - line.pieceStart > kWrapWidth) {
        at -= breakPiece(room, line, copied);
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
    if (c != '\r' || line.afterLineFeed) {
      addByte(room, line, c);
      continue;
    }
    room = endLine(line, kludges, n - at);
    if (at == n) {
      afterLineEnd_ = true;
    } else if (in[at] == '\n') {
      ++at;
    }
  }
  line_ = line;
  return at;
}

void BodyWriter::addByte(char* room, Line& line, char byte) {
  line.begun = true;
  if (byte == '\0') {
    line.afterLineFeed = false;
    return;
  }
  room[line.used++] = byte;
  line.afterLineFeed = byte == '\n';
  if (!line.whole && line.used - line.pieceStart > kWrapWidth) {
    breakPiece(room, line, 0);
  }
}

size_t BodyWriter::breakPiece(char* room, Line& line, size_t lastCopied) {
  char* const piece = room + line.pieceStart;
  if (line.pieceStart == line.start && piece[0] == kKludgeMark) {
    line.whole = true;
    return 0;
  }
  // The last blank among the first 79 bytes ends the piece; with none, the
  // piece ends after byte 79.
  size_t blankEnd = kWrapWidth;
  while (blankEnd > 0 && piece[blankEnd - 1] != ' ') --blankEnd;
  const size_t end = blankEnd == 0 ? kWrapWidth : blankEnd - 1;
  const size_t rest = blankEnd == 0 ? 1 : kWrapWidth - end;
  if (rest <= lastCopied) {
    // The bytes after the piece are the last ones copied: they go back to
    // be read again, after the line end.
    piece[end] = '\r';
    piece[end + 1] = '\n';
    line.pieceStart += end + 2;
    line.used = line.pieceStart;
    return rest;
  }
  // They are moved on, one byte in place of the blank, two with none.
  const size_t from = kWrapWidth + 1 - rest;
  const size_t by = blankEnd == 0 ? 2 : 1;
  for (size_t i = kWrapWidth; i >= from; --i) piece[i + by] = piece[i];
  piece[end] = '\r';
  piece[end + 1] = '\n';
  line.pieceStart += end + 2;
  line.used += by;
  return 0;
}

char* BodyWriter::endLine(Line& line, KludgeAddresses& kludges,
                          size_t bytesLeft) {
  char* room = room_.bytes.get();
  if (line.used > line.start && room[line.start] == kKludgeMark) {
    endKludgeLine(line, kludges, bytesLeft);
    room = room_.bytes.get();
  } else {
    room[line.used] = '\r';
    room[line.used + 1] = '\n';
    line.used += 2;
  }
  line = Line{line.used, line.used, line.used};
  return room;
}

void BodyWriter::endKludgeLine(Line& line, KludgeAddresses& kludges,
                               size_t bytesLeft) {
  // Written whole: a piece breaks only a line that is no kludge.
  const std::string_view text(room_.bytes.get() + line.start,
                              line.used - line.start);
  kludges.line(text);
  if (text.size() <= kWrapWidth) {
    room_.bytes[line.used++] = '\r';
    room_.bytes[line.used++] = '\n';
    return;
  }
  kludgeLine_.assign(text);
  line_.used = line.used;
  makeRoom(line.start + mostBytesOf(kludgeLine_.size()) +
           mostBytesOf(bytesLeft));
  char* out = room_.bytes.get() + line.start;
  wrapBodyLine(kludgeLine_, [&out](std::string_view piece) {
    std::memcpy(out, piece.data(), piece.size());
    out += piece.size();
    *out++ = '\r';
    *out++ = '\n';
  });
  line.used = size_t(out - room_.bytes.get());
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
