// Reading text files line by line: a line ends at CR (a LF right after it
// belongs to the line end), in a list the user keeps also at LF alone; NUL
// bytes are dropped, and the data ends at the end of the file or at the
// first byte 0x1A.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "host/host.h"

namespace arklet {

using TextLine = std::string;

// The most bytes a text file may hold to be read: far above any stored
// message, ledger or exclude list, so that a file that could never have
// been meant (a sparse file of terabytes, one that grows without end) ends
// the run at once instead of being read for hours.
inline constexpr uint64_t kLargestTextFile = uint64_t{8} * 1024 * 1024;

// What ends a line besides CR and CR LF.
enum class LineEnds {
  // Nothing else: a LF that no CR stands right before belongs to the line.
  // Stored messages and the ledger, which keep their bytes as written.
  CarriageReturn,
  // Also a LF alone, as a Linux editor ends lines: the exclude list.
  CarriageReturnOrLineFeed,
};

// A file opened for reading lines. Owns the file.
class TextReader {
 public:
  // How much of a file one read takes.
  static constexpr size_t kBlockSize = size_t{64} * 1024;

  // Error 14 when the file holds more than kLargestTextFile bytes, then or
  // when it has grown beyond them while it is read.
  explicit TextReader(std::unique_ptr<File> file,
                      LineEnds ends = LineEnds::CarriageReturn);
  ~TextReader();
  TextReader(TextReader&&) = default;
  TextReader& operator=(TextReader&&) = default;

  // True when no byte is left or the next byte is 0x1A; consumes nothing.
  bool atEnd();
  // The next line, of any length; error 62 when atEnd() is true.
  TextLine readLine();
  // The same into line, whose storage is reused.
  void readLine(TextLine& line);
  // Hands every line from the position to the end of the data to visit in
  // turn, as readLine() reads them; error 62 when there is none. A line
  // that lies plain in the block read (no NUL, LF or 0x1A in it) is a view
  // into the block, any other one a view of scratch: valid until visit
  // returns.
  template <typename Visit>
  void visitLines(TextLine& scratch, Visit&& visit);
  // Whether every byte of the file is in the block read; its length then.
  bool holdsWholeFile() const {
    return sizeKnown_ && bufferStart_ == 0 && length_ == fileSize_;
  }
  size_t wholeFileSize() const { return length_; }
  // Moves to a byte offset from the start of the file and forgets an end met
  // before.
  void seekTo(uint64_t offset);
  // Up to n bytes from offset on, fewer at the end of the file, for fixed
  // fields read before the lines; valid until the reader moves on.
  // REQUIRES: n is at most the reader's block size (64 KiB).
  std::string_view bytesAt(uint64_t offset, size_t n);
  // The offset of the next byte to be read.
  uint64_t position() const { return bufferStart_ + cursor_; }
  // Ends the use of the file.
  void close() { file_.reset(); }
  // Ends the reading and hands the file over still open.
  std::unique_ptr<File> release() { return std::move(file_); }
  // REQUIRES: the file is in use: neither closed nor released.
  const std::string& path() const { return file_->path(); }

 private:
  // The next byte without consuming it, or -1 at the physical end.
  int peek();
  // How many bytes from buffer offset from on need no look of their own.
  size_t plainBytesFrom(size_t from) const;
  // The offset in the block of the first byte at or after the cursor that
  // a plain line cannot hold (NUL, LF, 0x1A), or the block's length.
  size_t plainStop();
  // Whether the block read holds the file's last byte.
  bool blockEndsFile() const {
    return sizeKnown_ && bufferStart_ + length_ >= fileSize_;
  }
  bool refill();
  [[noreturn]] void tooLarge() const;

  std::unique_ptr<File> file_;
  // One block of the file, from bufferStart_ on; kept when the end of the
  // file is met, so that a seek back to it reads nothing again.
  std::unique_ptr<std::array<char, kBlockSize>> buffer_;
  size_t length_ = 0;
  uint64_t bufferStart_ = 0;
  size_t cursor_ = 0;
  bool ended_ = false;
  bool lineFeedEnds_ = false;
  // Where in the block the next NUL, LF and 0x1A lie (the block's length
  // for none), each found once for every line before it: in most messages
  // the NUL at the end of the text is the first. Forgotten when the reader
  // moves or reads a block.
  bool stopsKnown_ = false;
  size_t nextNul_ = 0;
  size_t nextLineFeed_ = 0;
  size_t nextEndOfText_ = 0;
  // Where the file ends, once a short read has shown it.
  bool sizeKnown_ = false;
  uint64_t fileSize_ = 0;
};

template <typename Visit>
void TextReader::visitLines(TextLine& scratch, Visit&& visit) {
  if (atEnd()) readLine(scratch);  // no line at all: error 62
  while (!atEnd()) {
    // The plain lines before the next byte that needs a look of its own,
    // each split off at its CR with one search.
    const char* const data = buffer_->data();
    const size_t stop = plainStop();
    size_t at = cursor_;
    while (at < stop) {
      const void* cr = std::memchr(data + at, '\r', stop - at);
      if (cr == nullptr) break;
      const auto end = size_t(static_cast<const char*>(cr) - data);
      // A line end at the block's last byte may have its LF in the next
      // block.
      if (end + 1 == length_ && !blockEndsFile()) break;
      visit(std::string_view(data + at, end - at));
      at = end + 1;
      if (at < length_ && data[at] == '\n') ++at;
    }
    cursor_ = at;
    if (atEnd()) break;
    readLine(scratch);
    visit(std::string_view(scratch));
  }
}

// Opens an existing file for reading lines; error 53 when it is missing.
TextReader openTextReader(Host& host, const std::string& path);
// Opens one of the program's lists for reading lines, creating it empty
// first when it is missing.
TextReader openListReader(Host& host, const std::string& path,
                          LineEnds ends = LineEnds::CarriageReturn);

}  // namespace arklet
