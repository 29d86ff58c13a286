#include "textfile/text_reader.h"

#include <algorithm>
#include <array>

#include "host/remedy.h"
#include "host/run_failure.h"

namespace arklet {

namespace {

constexpr char kEndOfText = 0x1A;

// Whether the byte stops the copying of a line's plain bytes: a byte the
// line rule gives a meaning of its own.
bool isSpecial(char byte) {
  return byte == '\0' || byte == '\n' || byte == '\r' || byte == kEndOfText;
}

}  // namespace

TextReader::TextReader(std::unique_ptr<File> file, LineEnds ends)
    : file_(std::move(file)),
      buffer_(std::make_unique_for_overwrite<std::array<char, kBlockSize>>()),
      lineFeedEnds_(ends == LineEnds::CarriageReturnOrLineFeed) {
  if (file_->size() > kLargestTextFile) tooLarge();
}

void TextReader::tooLarge() const {
  throw RunFailure(error::kOutOfStringSpace, "too large to read", path(),
                   "more than " + std::to_string(kLargestTextFile) + " bytes",
                   remedy::tooLargeToRead(path()));
}

bool TextReader::refill() {
  const uint64_t next = bufferStart_ + length_;
  if (sizeKnown_ && next >= fileSize_) return false;
  // One byte beyond the largest file shows a file that has grown too large.
  if (next > kLargestTextFile) tooLarge();
  const auto wanted =
      size_t(std::min<uint64_t>(kBlockSize, kLargestTextFile + 1 - next));
  const size_t got = file_->readAt(next, buffer_->data(), wanted);
  if (got < wanted) {
    sizeKnown_ = true;
    fileSize_ = next + got;
  }
  if (got == 0) return false;
  bufferStart_ = next;
  length_ = got;
  cursor_ = 0;
  return true;
}

int TextReader::peek() {
  if (cursor_ == length_ && !refill()) return -1;
  return static_cast<unsigned char>((*buffer_)[cursor_]);
}

bool TextReader::atEnd() {
  if (!ended_) {
    const int next = peek();
    ended_ = next < 0 || next == kEndOfText;
  }
  return ended_;
}

void TextReader::seekTo(uint64_t offset) {
  ended_ = false;
  if (offset >= bufferStart_ && offset <= bufferStart_ + length_) {
    cursor_ = size_t(offset - bufferStart_);
    return;
  }
  bufferStart_ = offset;
  length_ = 0;
  cursor_ = 0;
}

std::string_view TextReader::bytesAt(uint64_t offset, size_t n) {
  seekTo(offset);
  if (length_ - cursor_ < n) {
    // Start the block at offset, so that all n bytes fit in it.
    bufferStart_ = offset;
    length_ = 0;
    cursor_ = 0;
    refill();
  }
  return std::string_view(buffer_->data() + cursor_,
                          std::min(n, length_ - cursor_));
}

void TextReader::readLine(TextLine& line) {
  if (atEnd()) {
    throw RunFailure(error::kInputPastEndOfFile, "input past end of file",
                     path(), "");
  }
  line.clear();
  // A CR ends the line unless a LF stands right before it; a LF ends it
  // only where a LF alone may.
  bool afterLineFeed = false;
  for (;;) {
    const int c = peek();
    if (c < 0 || c == kEndOfText) break;
    if (!isSpecial(static_cast<char>(c))) {
      // The plain bytes up to the next special one, or to the block's end,
      // join the line at once.
      const char* const block = buffer_->data();
      const char* const plainEnd =
          std::find_if(block + cursor_, block + length_, isSpecial);
      line.append(block + cursor_, plainEnd);
      cursor_ = size_t(plainEnd - block);
      afterLineFeed = false;
      continue;
    }
    ++cursor_;
    if (c == '\0') {
      afterLineFeed = false;
    } else if (c == '\n') {
      if (lineFeedEnds_) return;
      line += '\n';
      afterLineFeed = true;
    } else if (afterLineFeed) {
      line += '\r';
      afterLineFeed = false;
    } else {
      if (peek() == '\n') ++cursor_;
      return;
    }
  }
}

TextReader openListReader(Host& host, const std::string& path, LineEnds ends) {
  return TextReader(host.openOrCreate(path), ends);
}

TextReader openTextReader(Host& host, const std::string& path) {
  std::unique_ptr<File> file = host.openForReading(path);
  if (!file) {
    throw RunFailure(error::kFileNotFound, "cannot open for reading", path,
                     "No such file or directory");
  }
  return TextReader(std::move(file));
}

}  // namespace arklet
