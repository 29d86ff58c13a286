// The archive writer: appends one message as a record of readable text to
// NETMAIL.MSG in the current directory. Reporting the save and counting it
// are the caller's.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "archive/archive_journal.h"
#include "message/message_header.h"

namespace arklet {

inline constexpr size_t kWrapWidth = 79;

// Returns the pieces a body line is written as: at most 79 bytes each,
// broken at the last blank within the first 79 bytes (that blank dropped),
// or after byte 79 when there is none. The pieces view into line.
std::vector<std::string_view> wrapBodyLine(std::string_view line);

// Hands write the pieces of line, as wrapBodyLine(line) returns them, in
// turn.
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

// The body of a record made before the record: the pieces of each line of
// the text, each ended in CR LF.
class RecordBody {
 public:
  // Room for the body of a text of that many bytes, made at once.
  explicit RecordBody(size_t textBytes);
  ~RecordBody();
  RecordBody(const RecordBody&) = delete;
  RecordBody& operator=(const RecordBody&) = delete;
  // Adds the pieces of one line of the text.
  void addLine(std::string_view line) {
    // Most lines are one piece.
    if (line.size() <= kWrapWidth && used_ + line.size() + 2 <= size_) {
      char* out = bytes_.get() + used_;
      std::memcpy(out, line.data(), line.size());
      out[line.size()] = '\r';
      out[line.size() + 1] = '\n';
      used_ += line.size() + 2;
      return;
    }
    addWrappedLine(line);
  }
  std::string_view bytes() const { return {bytes_.get(), used_}; }

 private:
  void addWrappedLine(std::string_view line);

  // Room that is written before it is read, so it is not filled first: a
  // string or a vector would be.
  std::unique_ptr<char[]> bytes_;  // NOLINT(modernize-avoid-c-arrays)
  size_t size_;
  size_t used_ = 0;
};

// Appends the record of the message whose header was read and whose body
// was made: a start line, five header lines, an empty line, the wrapped
// text from the end of the header on and an end line. A record is appended
// whole or not at all: a failure while it is written cuts the archive back,
// and the journal notes key once the record is in the archive.
void appendArchiveRecord(ArchiveJournal& journal, const RecordBody& body,
                         const MessageHeader& header, std::string_view key);

}  // namespace arklet
