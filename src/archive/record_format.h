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

#include <string>
#include <string_view>
#include <vector>

#include "message/message_header.h"

namespace arklet {

inline constexpr std::string_view kStartLine = "\x03\x03\x03\x03";
inline constexpr std::string_view kEndLine = "\x04\x04\x04\x04";
inline constexpr std::string_view kLineEnd = "\r\n";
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

// Appends to body the pieces of one line of the message text, each ended in
// CR LF.
void appendBodyLine(std::string& body, std::string_view line);

// Appends to out the whole record of the message whose header is header
// and whose body appendBodyLine made.
void appendRecord(std::string& out, const MessageHeader& header,
                  std::string_view body);

}  // namespace arklet
