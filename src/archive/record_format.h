// The record of one message in NETMAIL.MSG:
//
//   03 03 03 03 CR LF                    start line
//   "Post: " dateText CR LF
//   "From: " fromName ", " origAddress CR LF
//   "To:   " toName ", " destAddress CR LF
//   "Subj: " subject CR LF
//   "Stat:" statusText CR LF             statusText begins with its blank
//   CR LF                                empty line
//   body: each line of the text, wrapped at 79 bytes, CR LF after each piece
//   04 04 04 04 CR LF                    end line
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "message/kludge_addresses.h"
#include "message/message_header.h"
#include "textfile/text.h"
#include "textfile/text_reader.h"

namespace arklet {

inline constexpr std::string_view kStartLine = "\x03\x03\x03\x03";
inline constexpr std::string_view kEndLine = "\x04\x04\x04\x04";
inline constexpr size_t kWrapWidth = 79;

// Hands each piece that line is written as to write, in order: at most 79
// bytes each, broken at the last blank within the first 79 bytes (that
// blank dropped), or after byte 79 when there is none. The pieces view into
// line.
template <typename Write>
void wrapBodyLine(std::string_view line, Write&& write) {
  while (line.size() > kWrapWidth) {
    const size_t blank = line.substr(0, kWrapWidth).rfind(' ');
    if (blank == std::string_view::npos) {
      write(line.substr(0, kWrapWidth));
      line.remove_prefix(kWrapWidth);
    } else {
      write(line.substr(0, blank));
      line.remove_prefix(blank + 1);
    }
  }
  write(line);
}

// Returns the pieces line is written as, viewing into line.
std::vector<std::string_view> wrapBodyLine(std::string_view line);

// Room for the body of a record, kept from one message to the next.
struct BodyRoom {
  std::unique_ptr<char[]> bytes;  // NOLINT(modernize-avoid-c-arrays)
  size_t size = 0;
};

// Writes the body of a record from a message's text: each line of it, as
// TextReader::readLine() reads a stored message's lines, wrapped into
// pieces ended in CR LF. One scan of the text splits, wraps and copies, and
// hands the kludge lines on: looking for the line ends and copying each
// line apart took half of a new message's instructions.
class BodyWriter {
 public:
  // Starts an empty body in room, which it makes large enough for the
  // body of textBytes bytes of text; more text makes more room.
  BodyWriter(BodyRoom& room, size_t textBytes);
  BodyWriter(const BodyWriter&) = delete;
  BodyWriter& operator=(const BodyWriter&) = delete;
  // Writes the lines of text from its position to the end of its data
  // (the end of the file or a 0x1A, which stays unread), and hands each
  // whole line, unwrapped, to kludges.line() once it is written. Throws
  // what reading the text and kludges.line() throw.
  // REQUIRES: text.atEnd() is false.
  void addText(TextReader& text, KludgeAddresses& kludges);
  // Returns the body written so far; valid until the room changes.
  std::string_view body() const { return {room_.bytes.get(), line_.used}; }

 private:
  // Where the body stands: copied in and out of the writer around the scan
  // of a block, so that within it the stores into the room cannot touch it.
  struct Line {
    size_t used = 0;  // bytes of the body written
    // Where the line being written and its last piece begin in the room.
    size_t start = 0;
    size_t pieceStart = 0;
    // A byte of the line has been read (a NUL dropped counts).
    bool begun = false;
    // The line's last byte was a LF: a CR right after it belongs to the
    // line.
    bool afterLineFeed = false;
    // A kludge line: wrapped once it is whole and handed on.
    bool whole = false;
  };

  // Writes the bytes of one block of text, up to its end or to a 0x1A;
  // returns how many it read, and whether it met the 0x1A.
  size_t addBlock(std::string_view block, KludgeAddresses& kludges,
                  bool& endOfText);
  // Takes a NUL, a LF or a CR right after a LF into the line.
  static void addByte(char* room, Line& line, char byte);
  // Ends a piece of 80 bytes where wrapBodyLine() ends it; leaves a kludge
  // line whole until it ends. The bytes after the piece's end are taken
  // back when they are among the lastCopied bytes the piece ends with;
  // returns how many, to be read again.
  static size_t breakPiece(char* room, Line& line, size_t lastCopied);
  // Ends the line: hands a kludge line to kludges and wraps it, and writes
  // the line end. Returns the room, which a long kludge line may move;
  // keeps room for the body of the bytesLeft bytes of the block not yet
  // read.
  char* endLine(Line& line, KludgeAddresses& kludges, size_t bytesLeft);
  // endLine() for a kludge line.
  void endKludgeLine(Line& line, KludgeAddresses& kludges, size_t bytesLeft);
  // Makes the room hold at least size bytes, keeping what was written.
  void makeRoom(size_t size);

  BodyRoom& room_;
  Line line_;
  // The last byte read was the CR that ended a line: a LF right after it
  // belongs to the line end.
  bool afterLineEnd_ = false;
  // A kludge line longer than a piece, while it is wrapped.
  std::string kludgeLine_;
};

// Appends to out the whole record of the message whose header is header
// and whose body a BodyWriter wrote.
void appendRecord(std::string& out, const MessageHeader& header,
                  std::string_view body);

}  // namespace arklet
