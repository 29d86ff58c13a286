// Reading text files line by line: a line ends at CR (a LF right after it
// belongs to the line end), NUL bytes are dropped, and the data ends at the
// end of the file or at the first byte 0x1A.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/host.h"

namespace arklet {

using TextLine = std::string;

// A file opened for reading lines. Owns the file.
class TextReader {
 public:
  explicit TextReader(std::unique_ptr<File> file);
  TextReader(TextReader&&) = default;
  TextReader& operator=(TextReader&&) = default;

  // True when no byte is left or the next byte is 0x1A; consumes nothing.
  bool atEnd();
  // The next line; error 62 when atEnd() is true, 14 for a line longer than
  // a text can be.
  TextLine readLine();
  // Moves to a byte offset from the start of the file and forgets an end met
  // before.
  void seekTo(uint64_t offset);
  // The offset of the next byte to be read.
  uint64_t position() const { return bufferStart_ + cursor_; }
  // Ends the use of the file.
  void close() { file_.reset(); }
  const std::string& path() const { return path_; }

 private:
  // The next byte without consuming it, or -1 at the physical end.
  int peek();
  bool refill();

  std::unique_ptr<File> file_;
  std::string path_;
  std::string buffer_;
  uint64_t bufferStart_ = 0;
  size_t cursor_ = 0;
  bool ended_ = false;
};

// Opens an existing file for reading lines; error 53 when it is missing.
TextReader openTextReader(Host& host, const std::string& path);

}  // namespace arklet
