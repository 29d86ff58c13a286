// Reading text files line by line: a line ends at CR (a LF right after it
// belongs to the line end), in a list the user keeps also at LF alone; NUL
// bytes are dropped, and the data ends at the end of the file or at the
// first byte 0x1A.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "host/host.h"
#include "textfile/text.h"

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
  // How much of a file one read takes at most: a smaller file is read in
  // a block of its own size.
  static constexpr size_t kBlockSize = size_t{64} * 1024;
  // The least block, which holds a stored message's header.
  static constexpr size_t kSmallestBlock = 512;

  // Takes the file and a block of room of its own. Throws RunFailure 14
  // when the file holds more than kLargestTextFile bytes, now or once it
  // has grown beyond them while it is read, with tooLargeRemedy as what
  // the user can do; a stored message that grows so throws its
  // DamagedMessage, as one that is being written.
  explicit TextReader(std::unique_ptr<File> file,
                      LineEnds ends = LineEnds::CarriageReturn,
                      std::string tooLargeRemedy = {});
  TextReader(TextReader&&) = default;
  TextReader& operator=(TextReader&&) = default;

  // True when no byte is left or the next byte is 0x1A; consumes nothing.
  bool atEnd() {
    if (!ended_) {
      const int next = peek();
      ended_ = next < 0 || next == kEndOfText;
    }
    return ended_;
  }
  // Reads the next line into line, replacing what it held and keeping its
  // room: CR ends a line, and a LF right after that CR belongs to the line
  // end; a LF ends a line only with LineEnds::CarriageReturnOrLineFeed, and
  // a CR right after a LF the line keeps belongs to the line; NUL bytes are
  // dropped; the end of the data or a 0x1A ends the last line. Throws
  // RunFailure 62 when atEnd() is true.
  void readLine(TextLine& line);
  // Returns the next line, read as readLine() reads it: a view into the
  // reader's block, or into scratch for a line that is not plain bytes
  // within it; valid until the reader moves on or scratch changes. Throws
  // RunFailure 62 when atEnd() is true.
  std::string_view nextLine(TextLine& scratch);
  // Returns the next line as a new string, read as readLine(line) reads it.
  TextLine readLine() {
    TextLine line;
    readLine(line);
    return line;
  }
  // Returns the bytes of the block from the next byte to be read on, the
  // next block read first when every byte of this one is consumed; empty
  // when no byte is left. For a reader that applies the line rule itself;
  // valid until the reader moves on. Throws as a read does.
  std::string_view unreadBytes() {
    if (cursor_ == length_ && !refill()) return {};
    return {block_ + cursor_, length_ - cursor_};
  }
  // Takes firstBytes, read from the file's start, as the block held, so that
  // they are not read again; atEndOfFile tells that the read that found
  // them met the file's end, and the reader then reads from them where they
  // lie, without a block of its own. REQUIRES: nothing read yet,
  // firstBytes no longer than the reader's block, and, with atEndOfFile,
  // firstBytes valid as long as the reader reads.
  void startWith(std::string_view firstBytes, bool atEndOfFile);
  // Consumes the first n bytes unreadBytes() returned.
  // REQUIRES: n is at most their count.
  void consume(size_t n) { cursor_ += n; }
  // Moves to a byte offset from the start of the file and forgets an end met
  // before; reads nothing.
  void seekTo(uint64_t offset);
  // Returns up to n bytes from offset on, fewer at the end of the file, for
  // fixed fields read before the lines; valid until the reader moves on.
  // REQUIRES: n is at most kSmallestBlock.
  std::string_view bytesAt(uint64_t offset, size_t n);
  // Returns the offset of the next byte to be read.
  uint64_t position() const { return bufferStart_ + cursor_; }
  // Returns what the system says of the file now; throws on a failure.
  // REQUIRES: the file is neither closed nor released.
  FileStatus fileStatus() { return file_->status(); }
  // Ends the use of the file.
  void close() { file_.reset(); }
  // Ends the reading and returns the file, still open.
  std::unique_ptr<File> release() { return std::move(file_); }
  // Returns the file's path. REQUIRES: the file is neither closed nor
  // released.
  const std::string& path() const { return file_->path(); }

 private:
  // Returns the next byte without consuming it, or -1 at the physical end.
  int peek() {
    if (cursor_ == length_ && !refill()) return -1;
    return static_cast<unsigned char>(block_[cursor_]);
  }
  // Reads the block after the one held; returns false when no byte is left.
  bool refill();
  // The line rule, byte for byte: reads the next line into line.
  // REQUIRES: atEnd() is false.
  void readLineInto(TextLine& line);
  // Returns where the plain bytes from the cursor on end in the block: at
  // the next byte the line rule gives a meaning, or at the block's end.
  // REQUIRES: the cursor stands on a plain byte.
  size_t plainEndFromCursor();
  [[noreturn]] void tooLarge() const;
  // Throws, for a file that grew beyond kLargestTextFile bytes while it was
  // read, a DamagedMessage for a stored message, else what tooLarge()
  // throws.
  [[noreturn]] void grewTooLarge() const;

  std::unique_ptr<File> file_;
  std::string tooLargeRemedy_;
  // Returns the reader's own block, made at its first use, as the block
  // held; what the block held before is gone.
  char* ownBlock();

  // One block of the file, from bufferStart_ on; kept when the end of the
  // file is met, so that a seek back to it reads nothing again. It is the
  // reader's own, or the bytes startWith() was given for a whole file.
  const char* block_ = nullptr;
  std::unique_ptr<char[]> ownBlock_;  // NOLINT(modernize-avoid-c-arrays)
  size_t blockSize_ = 0;
  size_t length_ = 0;
  uint64_t bufferStart_ = 0;
  size_t cursor_ = 0;
  bool ended_ = false;
  bool lineFeedEnds_ = false;
  // The bytes the line rule gives a meaning besides CR, rare in a text.
  static constexpr std::array<char, 3> kRareBytes = {'\0', '\n', kEndOfText};
  // Where each of kRareBytes next stands in the block from where
  // plainEndFromCursor() last looked for it (the block's length for none);
  // forgotten when the block or the cursor moves back.
  std::array<size_t, 3> rareStops_{};
  bool rareStopsKnown_ = false;
  // Where the file ends, once a short read has shown it.
  bool sizeKnown_ = false;
  uint64_t fileSize_ = 0;
};

// Opens an existing file for reading lines; throws RunFailure 53 when it is
// missing.
TextReader openTextReader(Host& host, const std::string& path);
// Opens one of the program's lists for reading lines, creating it empty
// first when it is missing; tooLargeRemedy says what the user can do about
// a list beyond kLargestTextFile bytes.
TextReader openListReader(Host& host, const std::string& path,
                          LineEnds ends = LineEnds::CarriageReturn,
                          std::string tooLargeRemedy = {});

}  // namespace arklet
