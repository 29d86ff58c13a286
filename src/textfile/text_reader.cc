#include "textfile/text_reader.h"

#include <array>

#include "host/run_failure.h"
#include "textfile/text_storage.h"

namespace arklet {

namespace {

constexpr size_t kBufferSize = size_t{64} * 1024;
constexpr char kEndOfText = 0x1A;

// Bytes that stop the plain copying of a line.
constexpr std::array<bool, 256> kSpecial = [] {
  std::array<bool, 256> special{};
  special[0x00] = special['\n'] = special['\r'] = special[0x1A] = true;
  return special;
}();

}  // namespace

TextReader::TextReader(std::unique_ptr<File> file)
    : file_(std::move(file)), path_(file_->path()) {}

bool TextReader::refill() {
  bufferStart_ += buffer_.size();
  cursor_ = 0;
  buffer_.resize(kBufferSize);
  const size_t got = file_->readAt(bufferStart_, buffer_.data(), kBufferSize);
  buffer_.resize(got);
  return got > 0;
}

int TextReader::peek() {
  if (cursor_ == buffer_.size() && !refill()) return -1;
  return static_cast<unsigned char>(buffer_[cursor_]);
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
  if (offset >= bufferStart_ && offset <= bufferStart_ + buffer_.size()) {
    cursor_ = size_t(offset - bufferStart_);
    return;
  }
  buffer_.clear();
  bufferStart_ = offset;
  cursor_ = 0;
}

TextLine TextReader::readLine() {
  if (atEnd()) {
    throw RunFailure(error::kInputPastEndOfFile, "input past end of file",
                     path_, "");
  }
  TextLine line;
  // A CR ends the line unless a LF stands right before it.
  bool afterLineFeed = false;
  for (;;) {
    const int c = peek();
    if (c < 0 || c == kEndOfText) break;
    if (!kSpecial[static_cast<size_t>(c)]) {
      size_t end = cursor_ + 1;
      while (end < buffer_.size() &&
             !kSpecial[static_cast<unsigned char>(buffer_[end])]) {
        ++end;
      }
      line.append(buffer_, cursor_, end - cursor_);
      TextStorage::requireTextFits(line.size());
      cursor_ = end;
      afterLineFeed = false;
      continue;
    }
    ++cursor_;
    if (c == '\0') {
      afterLineFeed = false;
    } else if (c == '\n') {
      line += '\n';
      afterLineFeed = true;
    } else if (afterLineFeed) {
      line += '\r';
      afterLineFeed = false;
    } else {
      if (peek() == '\n') ++cursor_;
      return line;
    }
    TextStorage::requireTextFits(line.size());
  }
  return line;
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
