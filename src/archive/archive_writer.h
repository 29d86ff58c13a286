// The archive writer: appends one message as a record of readable text to
// NETMAIL.MSG in the current directory. Reporting the save and counting it
// are the caller's.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "archive/archive_journal.h"
#include "message/message_header.h"
#include "textfile/text_lines.h"
#include "textfile/text_reader.h"

namespace arklet {

inline constexpr size_t kWrapWidth = 79;

// The pieces a body line is written as: at most 79 bytes each, broken at
// the last blank within the first 79 bytes (that blank dropped), or after
// byte 79 when there is none. The pieces view into line.
std::vector<std::string_view> wrapBodyLine(std::string_view line);

// The same, handing each piece to write in turn.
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

// Appends the record of the message whose header was read: a start line,
// five header lines, an empty line, the wrapped text from the end of the
// header on and an end line. A record is appended whole or not at all: a
// failure while it is written cuts the archive back, and the journal notes
// key once the record is in the archive. The message file is closed at the
// end.
void appendArchiveRecord(ArchiveJournal& journal, TextReader& message,
                         const MessageHeader& header, std::string_view key);
// The same with the text's lines read already.
void appendArchiveRecord(ArchiveJournal& journal, const TextLines& text,
                         const MessageHeader& header, std::string_view key);

}  // namespace arklet
