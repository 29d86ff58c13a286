#include "textfile/text_writer.h"

#include <algorithm>
#include <cerrno>

#include "host/errno_map.h"

namespace arklet {

namespace {
constexpr size_t kBufferSize = size_t{64} * 1024;
constexpr uint64_t kEndMarkWindow = 128;
// Enough for a whole record of a typical message, which then takes one
// allocation.
constexpr size_t kFirstBufferSize = size_t{8} * 1024;
}  // namespace

TextWriter::TextWriter(std::unique_ptr<File> file, uint64_t start,
                       uint64_t size)
    : file_(std::move(file)),
      path_(file_->path()),
      start_(start),
      next_(start),
      originalSize_(size) {
  buffer_.reserve(kFirstBufferSize);
}

TextWriter::~TextWriter() {
  // Written out only if it can be: the run is already on its way out.
  if (file_) writeOutQuietly();
}

void TextWriter::writeLine(std::string_view text) {
  buffer_.append(text);
  buffer_.append("\r\n");
  if (buffer_.size() >= kBufferSize) flush();
}

void TextWriter::writeLines(std::string_view lines) {
  buffer_.append(lines);
  if (buffer_.size() >= kBufferSize) flush();
}

void TextWriter::holdEndMarkBytes() noexcept {
  if (next_ >= originalSize_) return;
  // Bytes that fall on the end-of-text mark wait until the end: a failure
  // before then, a full disk above all, leaves the mark as it was.
  const size_t held =
      size_t(std::min<uint64_t>(originalSize_ - next_, buffer_.size()));
  heldBack_.append(buffer_, 0, held);
  buffer_.erase(0, held);
  next_ += held;
}

void TextWriter::flush() {
  holdEndMarkBytes();
  if (buffer_.empty()) return;
  file_->writeAt(next_, buffer_);
  next_ += buffer_.size();
  buffer_.clear();
}

bool TextWriter::writeOutQuietly() noexcept {
  holdEndMarkBytes();
  if (!buffer_.empty()) {
    if (!file_->writeAtQuietly(next_, buffer_)) return false;
    next_ += buffer_.size();
    buffer_.clear();
  }
  if (!heldBack_.empty()) {
    // The held bytes end where the mark ends or the lines end.
    const uint64_t at = std::min(next_, originalSize_) - heldBack_.size();
    if (!file_->writeAtQuietly(at, heldBack_)) return false;
    heldBack_.clear();
  }
  // Lines shorter than the end-of-text mark they were written over would
  // leave the rest of the mark behind them, and the file would end in 0x1A
  // again.
  return !(next_ > start_ && next_ < originalSize_) ||
         file_->truncateQuietly(next_);
}

void TextWriter::writeOut() {
  if (!writeOutQuietly()) {
    throwSystemFailure(errno, FileOperation::Transfer, "cannot write", path_);
  }
}

void TextWriter::close() { release().reset(); }

std::unique_ptr<File> TextWriter::release() {
  writeOut();
  return std::move(file_);
}

bool TextWriter::endMarkIntact() noexcept {
  const auto length = size_t(originalSize_ - start_);
  std::string bytes(length, '\0');
  return file_->readAtQuietly(start_, bytes.data(), length) == length &&
         bytes.find_first_not_of('\x1A') == std::string::npos;
}

bool TextWriter::restoreQuietly() noexcept {
  return restoreAndReleaseQuietly() != nullptr;
}

std::unique_ptr<File> TextWriter::restoreAndReleaseQuietly() noexcept {
  buffer_.clear();
  heldBack_.clear();
  if (!file_) return nullptr;
  bool restored = file_->truncateQuietly(originalSize_);
  // Only 0x1A bytes stood between the start and the old end. Being written
  // over last, they are mostly still there; when they are not and cannot be
  // written back, no piece of the dropped lines may stay in their place.
  if (restored && start_ < originalSize_ && !endMarkIntact()) {
    restored = file_->writeAtQuietly(
        start_, std::string(size_t(originalSize_ - start_), '\x1A'));
  }
  if (!restored) file_->truncateQuietly(start_);
  std::unique_ptr<File> file = std::move(file_);
  if (!restored) file.reset();
  return file;
}

TextWriter openForAppend(Host& host, const std::string& path,
                         std::optional<uint64_t> endWritten) {
  return appendTo(host.openForWriting(path), endWritten);
}

TextWriter appendTo(std::unique_ptr<File> file,
                    std::optional<uint64_t> endWritten,
                    std::optional<uint64_t> knownSize) {
  const uint64_t size = knownSize ? *knownSize : file->size();
  // A file that ends where this run's last lines ended holds no end mark.
  if (endWritten && *endWritten == size) {
    return TextWriter(std::move(file), size, size);
  }
  const uint64_t window = std::min(size, kEndMarkWindow);
  std::string tail(size_t(window), '\0');
  if (window > 0) {
    tail.resize(file->readAt(size - window, tail.data(), tail.size()));
  }
  uint64_t start = size;
  for (auto it = tail.rbegin(); it != tail.rend() && *it == '\x1A'; ++it) {
    --start;
  }
  return TextWriter(std::move(file), start, size);
}

}  // namespace arklet
