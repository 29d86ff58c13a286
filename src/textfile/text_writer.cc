#include "textfile/text_writer.h"

#include <algorithm>

namespace arklet {

namespace {
constexpr size_t kBufferSize = 64 * 1024;
constexpr uint64_t kEndMarkWindow = 128;
}  // namespace

TextWriter::TextWriter(std::unique_ptr<File> file, uint64_t start)
    : file_(std::move(file)),
      path_(file_->path()),
      start_(start),
      next_(start),
      originalSize_(file_->size()) {}

TextWriter::~TextWriter() {
  if (file_ && !buffer_.empty()) file_->writeAtQuietly(next_, buffer_);
}

void TextWriter::writeLine(std::string_view text) {
  buffer_.append(text);
  buffer_.append("\r\n");
  if (buffer_.size() >= kBufferSize) flush();
}

void TextWriter::flush() {
  if (buffer_.empty()) return;
  file_->writeAt(next_, buffer_);
  next_ += buffer_.size();
  buffer_.clear();
}

void TextWriter::sync() {
  flush();
  file_->sync();
}

bool TextWriter::replaceContentQuietly(std::string_view content) noexcept {
  buffer_.clear();
  if (!file_) return false;
  const bool written = file_->truncateQuietly(start_) &&
                       file_->writeAtQuietly(start_, content);
  file_.reset();
  return written;
}

void TextWriter::close() {
  flush();
  file_.reset();
}

bool TextWriter::restoreQuietly() noexcept {
  buffer_.clear();
  if (!file_) return false;
  // Only 0x1A bytes stood between the start and the old end.
  const std::string endMark(size_t(originalSize_ - std::min(start_, originalSize_)),
                            '\x1A');
  const bool restored = file_->truncateQuietly(originalSize_) &&
                        file_->writeAtQuietly(start_, endMark);
  file_.reset();
  return restored;
}

TextWriter openForAppend(Host& host, const std::string& path) {
  std::unique_ptr<File> file = host.openForWriting(path);
  const uint64_t size = file->size();
  const uint64_t window = std::min(size, kEndMarkWindow);
  std::string tail(size_t(window), '\0');
  tail.resize(file->readAt(size - window, tail.data(), tail.size()));
  uint64_t start = size;
  for (auto it = tail.rbegin(); it != tail.rend() && *it == '\x1A'; ++it) {
    --start;
  }
  return TextWriter(std::move(file), start);
}

void ensureFileExists(Host& host, const std::string& path) {
  host.ensureFileExists(path);
}

void deleteFile(Host& host, const std::string& path) { host.deleteFile(path); }

}  // namespace arklet
