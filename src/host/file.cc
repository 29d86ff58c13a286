/*
 * Turns the error code that a file primitive returns into what each kind of caller needs. The
 * throwing calls pass it with the path to the errno mapping, which picks the failure to raise; the
 * quiet calls go through one helper that stores it in errno. Nothing is retried here.
 */
#include "host/file.h"

#include <cerrno>

#include "host/errno_map.h"

namespace arklet {

namespace {

// Leaves err in errno for a quiet call's caller; returns whether it is 0.
bool succeeded(int err) noexcept {
  if (err == 0) return true;
  // Success leaves errno untouched, so an old code may remain: test the result before reading
  // errno.
  errno = err;
  return false;
}

}  // namespace

size_t File::readAt(uint64_t offset, char* buffer, size_t n) {
  size_t got = 0;
  if (const int err = tryReadAt(offset, buffer, n, got)) {
    if (kind_ == Kind::Message) {
      // EIO here becomes a DamagedMessage, but ENOMEM still throws a plain RunFailure.
      throwMessageFailure(err, FileOperation::Transfer, "cannot read", path_);
    }
    throwSystemFailure(err, FileOperation::Transfer, "cannot read", path_);
  }
  return got;
}

uint64_t File::size() {
  uint64_t size = 0;
  if (const int err = trySize(size)) {
    // Not a DamagedMessage even for a stored message, unlike in readAt.
    throwSystemFailure(err, FileOperation::Transfer, "cannot read", path_);
  }
  return size;
}

FileStatus File::status() {
  FileStatus status;
  if (const int err = tryStatus(status)) {
    throwSystemFailure(err, FileOperation::Transfer, "cannot read", path_);
  }
  return status;
}

void File::writeAt(uint64_t offset, std::string_view bytes) {
  size_t written = 0;
  if (const int err = tryWriteAt(offset, bytes, written)) {
    throwSystemFailure(err, FileOperation::Transfer, "cannot write", path_);
  }
}

void File::sync() {
  if (const int err = trySync()) {
    throwSystemFailure(err, FileOperation::Transfer, "cannot write", path_);
  }
}

void File::requireWritable() const {
  // Throws a copy, so the refusal stays and later calls throw again.
  if (writeRefusal_) throw RunFailure(*writeRefusal_);
}

bool File::takePermissionsOf(const FileStatus& other) noexcept {
  return succeeded(tryTakePermissionsOf(other));
}

std::optional<size_t> File::readAtQuietly(uint64_t offset, char* buffer,
                                          size_t n) noexcept {
  size_t got = 0;
  if (!succeeded(tryReadAt(offset, buffer, n, got))) return std::nullopt;
  return got;
}

bool File::truncateQuietly(uint64_t length) noexcept {
  return succeeded(tryTruncate(length));
}

bool File::writeAtQuietly(uint64_t offset, std::string_view bytes) noexcept {
  size_t written = 0;
  return succeeded(tryWriteAt(offset, bytes, written));
}

size_t File::writeSomeQuietly(uint64_t offset,
                              std::string_view bytes) noexcept {
  size_t written = 0;
  // Called for its errno: if 60 of 100 bytes fit before ENOSPC, 60 is returned.
  succeeded(tryWriteAt(offset, bytes, written));
  return written;
}

bool File::syncQuietly() noexcept { return succeeded(trySync()); }

}  // namespace arklet
