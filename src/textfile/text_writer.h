// Writing text files line by line: every line is its bytes unchanged, then
// CR LF.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/host.h"

namespace arklet {

// A file open for writing lines from a start offset on. Owns the file.
// Lines are held in a buffer and written out when it fills and at close();
// the bytes that go over an end-of-text mark between the start offset and
// the old end are written last. A writer destroyed without close() writes
// out what it holds, if it can.
class TextWriter {
 public:
  // Writes begin at offset start of file, which holds size bytes.
  TextWriter(std::unique_ptr<File> file, uint64_t start, uint64_t size);
  ~TextWriter();
  TextWriter(TextWriter&&) = default;
  TextWriter& operator=(TextWriter&&) = delete;

  // Writes text and CR LF.
  void writeLine(std::string_view text);
  // Writes lines already ended, as they stand.
  void writeLines(std::string_view lines);
  // Writes out the buffer and the bytes that go over an end-of-text mark,
  // keeping the file open: every line written is then in the file.
  void finish() { writeOut(); }
  // Writes out the buffer, drops what is left of an end-of-text mark behind
  // the new lines, and ends the use of the file.
  void close();
  // The same, handing the file over still open.
  std::unique_ptr<File> release();
  // Puts the file back to the length and bytes it had when the writer was
  // opened, dropping every line written since; never throws.
  bool restoreQuietly() noexcept;
  // The same, handing the file over still open when it was put back, and
  // none when it could not be.
  std::unique_ptr<File> restoreAndReleaseQuietly() noexcept;
  const std::string& path() const { return path_; }
  // Where the first line went.
  uint64_t startOffset() const { return start_; }
  // The file's length when the writer was opened.
  uint64_t originalSize() const { return originalSize_; }
  // Where the next line goes; after close(), where the lines ended.
  uint64_t endOffset() const { return next_ + buffer_.size(); }

 private:
  // Writes out the buffer, keeping back the bytes that go over an
  // end-of-text mark.
  void flush();
  // Writes the bytes kept back over the end-of-text mark.
  // Moves the buffered bytes that fall on the end-of-text mark aside.
  void holdEndMarkBytes() noexcept;
  // Writes out the buffer and the held bytes, then cuts off what is left of
  // the mark; false when the system refused.
  bool writeOutQuietly() noexcept;
  void writeOut();
  // Whether the end-of-text mark the writer began at still stands.
  bool endMarkIntact() noexcept;

  std::unique_ptr<File> file_;
  std::string path_;
  std::string buffer_;
  std::string heldBack_;  // the first bytes, that go over the end mark
  uint64_t start_;
  uint64_t next_;  // where the buffer's first byte goes
  uint64_t originalSize_;
};

// Opens path for appending, creating it empty when missing. Writing begins at
// the end of the file, or at the first byte of a run of 0x1A bytes that ends
// it (an end-of-text mark another program left; the last 128 bytes are
// looked at). A read-only file fails with 75.
// endWritten: where lines written to the file earlier in the run ended.
TextWriter openForAppend(Host& host, const std::string& path,
                         std::optional<uint64_t> endWritten = std::nullopt);
// The same for a file already open for writing; size: its length, when it
// is known.
TextWriter appendTo(std::unique_ptr<File> file,
                    std::optional<uint64_t> endWritten,
                    std::optional<uint64_t> size = std::nullopt);

}  // namespace arklet
