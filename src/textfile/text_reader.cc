#include "textfile/text_reader.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "host/remedy.h"
#include "host/run_failure.h"

namespace arklet {

namespace {

constexpr char kEndOfText = 0x1A;

// Bytes that stop the plain copying of a line.
constexpr std::array<bool, 256> kSpecial = [] {
  std::array<bool, 256> special{};
  special[0x00] = special['\n'] = special['\r'] = special[0x1A] = true;
  return special;
}();

// The block of the reader that was done with last, for the next one: a run
// reads one file after another, and so takes its room once.
std::unique_ptr<std::array<char, TextReader::kBlockSize>>& spareBlock() {
  static std::unique_ptr<std::array<char, TextReader::kBlockSize>> spare;
  return spare;
}

std::unique_ptr<std::array<char, TextReader::kBlockSize>> takeBlock() {
  if (spareBlock()) return std::move(spareBlock());
  return std::make_unique_for_overwrite<
      std::array<char, TextReader::kBlockSize>>();
}

}  // namespace

TextReader::~TextReader() {
  if (buffer_ && !spareBlock()) spareBlock() = std::move(buffer_);
}

TextReader::TextReader(std::unique_ptr<File> file, LineEnds ends)
    : file_(std::move(file)),
      buffer_(takeBlock()),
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
  stopsKnown_ = false;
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
  stopsKnown_ = false;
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

TextLine TextReader::readLine() {
  TextLine line;
  readLine(line);
  return line;
}

size_t TextReader::plainBytesFrom(size_t from) const {
  // Lines are mostly plain bytes ending in CR: find the CR, then any other
  // byte that stops the copying before it, each with one fast search.
  const char* start = buffer_->data() + from;
  size_t span = length_ - from;
  for (const char stop : {'\r', '\0', '\n', kEndOfText}) {
    if (const void* found = std::memchr(start, stop, span)) {
      span = size_t(static_cast<const char*>(found) - start);
    }
  }
  return span;
}

size_t TextReader::plainStop() {
  const char* const data = buffer_->data();
  const auto find = [&](char byte, size_t from) {
    const void* found = std::memchr(data + from, byte, length_ - from);
    return found == nullptr ? length_
                            : size_t(static_cast<const char*>(found) - data);
  };
  if (!stopsKnown_ || cursor_ > nextNul_ || cursor_ > nextLineFeed_ ||
      cursor_ > nextEndOfText_) {
    // Only a stop the cursor has passed is looked for again: a LF that
    // ended a line after its CR, mostly.
    if (!stopsKnown_ || cursor_ > nextNul_) nextNul_ = find('\0', cursor_);
    if (!stopsKnown_ || cursor_ > nextLineFeed_) {
      nextLineFeed_ = find('\n', cursor_);
    }
    if (!stopsKnown_ || cursor_ > nextEndOfText_) {
      nextEndOfText_ = find(kEndOfText, cursor_);
    }
    stopsKnown_ = true;
  }
  return std::min({nextNul_, nextLineFeed_, nextEndOfText_});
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
    if (!kSpecial[static_cast<size_t>(c)]) {
      const size_t span = plainBytesFrom(cursor_);
      line.append(buffer_->data() + cursor_, span);
      cursor_ += span;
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
