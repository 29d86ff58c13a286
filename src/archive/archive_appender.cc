#include "archive/archive_appender.h"

#include <algorithm>
#include <array>
#include <cerrno>

#include "textfile/text.h"

namespace arklet {

namespace {

// How many bytes at the end of a file are looked at for an end-of-text
// mark.
constexpr size_t kEndMarkWindow = 128;

}  // namespace

AppendPoint findAppendPoint(File& file, uint64_t size) {
  const auto window = size_t(std::min<uint64_t>(size, kEndMarkWindow));
  std::array<char, kEndMarkWindow> tail{};
  const size_t read =
      window > 0 ? file.readAt(size - window, tail.data(), window) : 0;
  uint64_t start = size;
  for (size_t i = read; i > 0 && tail[i - 1] == kEndOfText; --i) --start;
  return {start, size};
}

size_t writeOverEndMarkQuietly(File& file, AppendPoint point,
                               std::string_view bytes) noexcept {
  const auto overMark = size_t(std::min<uint64_t>(
      point.size - std::min(point.size, point.start), bytes.size()));
  const std::string_view beyond = bytes.substr(overMark);
  const size_t wrote = file.writeSomeQuietly(point.start + overMark, beyond);
  int err = wrote < beyond.size() ? errno : 0;
  // The bytes over the mark take the place of bytes the file holds and need
  // no room of their own: after a failure too, they let the records that
  // reached the file stay whole.
  const bool overWritten =
      overMark == 0 ||
      file.writeAtQuietly(point.start, bytes.substr(0, overMark));
  if (!overWritten && err == 0) err = errno;
  errno = err;
  return overWritten ? overMark + wrote : 0;
}

bool putBackEndMarkQuietly(File& file, AppendPoint point) noexcept {
  std::array<char, kEndMarkWindow> mark{};
  mark.fill(kEndOfText);
  bool restored = file.truncateQuietly(point.size);
  int err = restored ? 0 : errno;
  if (restored && point.start < point.size) {
    const auto length =
        size_t(std::min<uint64_t>(point.size - point.start, kEndMarkWindow));
    // Being written over last, the mark is mostly still there.
    std::array<char, kEndMarkWindow> now{};
    const std::optional<size_t> read =
        file.readAtQuietly(point.start, now.data(), length);
    if (!read || *read != length ||
        !std::equal(now.begin(), now.begin() + long(length), mark.begin())) {
      restored = file.writeAtQuietly(point.start,
                                     std::string_view(mark.data(), length));
      if (!restored) err = errno;
    }
  }
  if (!restored) {
    // No piece of the records may stay where the mark stood.
    file.truncateQuietly(point.start);
    errno = err;
  }
  return restored;
}

void ArchiveAppender::open(Host& host, const std::string& path) {
  file_ = host.openForWriting(path);
  status_ = file_->status();
  positioned_ = false;
  lastEnd_.reset();
}

bool ArchiveAppender::position(uint64_t size) {
  // A file that ends where this run's last records ended holds no end mark.
  point_ = lastEnd_ && *lastEnd_ == size ? AppendPoint{size, size}
                                         : findAppendPoint(*file_, size);
  positioned_ = true;
  return !lastEnd_ || point_.start != *lastEnd_ || point_.size != *lastEnd_;
}

size_t ArchiveAppender::writeQuietly(std::string_view bytes) noexcept {
  return writeOverEndMarkQuietly(*file_, point_, bytes);
}

bool ArchiveAppender::cutQuietly(uint64_t end, bool torn) noexcept {
  return !(torn || end < point_.size) || file_->truncateQuietly(end);
}

void ArchiveAppender::recordsEndAt(uint64_t end) noexcept {
  point_ = {end, end};
  lastEnd_ = end;
}

bool ArchiveAppender::putBackQuietly() noexcept {
  if (putBackEndMarkQuietly(*file_, point_)) return true;
  positioned_ = false;
  return false;
}

void ArchiveAppender::sync() { file_->sync(); }

bool ArchiveAppender::syncQuietly() noexcept { return file_->syncQuietly(); }

void ArchiveAppender::close() noexcept {
  file_.reset();
  positioned_ = false;
}

}  // namespace arklet
