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

#include "message/message_header.h"
#include "textfile/text.h"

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

// Writes the body of a record, the lines of a message's text each wrapped
// into pieces ended in CR LF, into room made once for the whole text: a
// line then costs its copy and no growing of a string, which took a fifth
// of a new message's instructions line by line.
class BodyWriter {
 public:
  // Starts an empty body in room, which it makes large enough for the
  // lines of textBytes bytes of text; more lines make more room.
  BodyWriter(BodyRoom& room, size_t textBytes);
  BodyWriter(const BodyWriter&) = delete;
  BodyWriter& operator=(const BodyWriter&) = delete;
  // Writes the pieces of line.
  void addLine(std::string_view line) {
    // Most lines are one piece, in room made already: copied here, where
    // the call costs nothing.
    if (line.size() <= kWrapWidth && used_ + line.size() + 2 <= room_.size) {
      char* out = room_.bytes.get() + used_;
      std::memcpy(out, line.data(), line.size());
      out[line.size()] = '\r';
      out[line.size() + 1] = '\n';
      used_ += line.size() + 2;
      return;
    }
    addWrappedLine(line);
  }
  // Returns the body written so far; valid until the room changes.
  std::string_view body() const { return {room_.bytes.get(), used_}; }

 private:
  // addLine() for a line that is wrapped or needs more room.
  void addWrappedLine(std::string_view line);
  // Makes the room hold at least size bytes, keeping what was written.
  void makeRoom(size_t size);

  BodyRoom& room_;
  size_t used_ = 0;
};

// Appends to out the whole record of the message whose header is header
// and whose body a BodyWriter made.
void appendRecord(std::string& out, const MessageHeader& header,
                  std::string_view body);

}  // namespace arklet
