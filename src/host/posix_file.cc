#include "host/posix_file.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

#include "host/posix_support.h"

namespace arklet {

PosixFile::PosixFile(const std::string& path, Kind kind, int fd,
                     const struct stat& st,
                     std::optional<RunFailure> writeRefusal)
    : File(path, kind, std::move(writeRefusal)),
      fd_(fd),
      opened_(statusOf(st)),
      knownSize_(uint64_t(st.st_size)) {}

PosixFile::~PosixFile() { ::close(fd_); }

int PosixFile::tryReadAt(uint64_t offset, char* buffer, size_t n,
                         size_t& got) noexcept {
  got = 0;
  while (got < n) {
    const size_t wanted = n - got;
    const ssize_t read =
        ::pread(fd_, buffer + got, wanted, off_t(offset + got));
    if (read < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    got += size_t(read);
    // Fewer bytes than asked for means the end of the file: asking again
    // would only say so once more.
    if (size_t(read) < wanted) break;
  }
  return 0;
}

int PosixFile::tryWriteAt(uint64_t offset, std::string_view bytes,
                          size_t& written) noexcept {
  knownSize_.reset();
  written = 0;
  while (!bytes.empty()) {
    const ssize_t n = ::pwrite(fd_, bytes.data(), bytes.size(), off_t(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A system that takes nothing and names no reason has no room left.
    if (n == 0) return ENOSPC;
    bytes.remove_prefix(size_t(n));
    offset += uint64_t(n);
    written += size_t(n);
  }
  return 0;
}

int PosixFile::tryTruncate(uint64_t length) noexcept {
  knownSize_.reset();
  return ::ftruncate(fd_, off_t(length)) == 0 ? 0 : errno;
}

int PosixFile::trySync() noexcept {
  if (::fsync(fd_) == 0) return 0;
  // Some file systems have nothing to sync; that is no failure of the data.
  return errno == EINVAL || errno == EROFS ? 0 : errno;
}

int PosixFile::tryStatus(FileStatus& status) noexcept {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return errno;
  status = statusOf(st);
  return 0;
}

int PosixFile::trySize(uint64_t& size) noexcept {
  if (knownSize_) {
    size = *knownSize_;
    return 0;
  }
  FileStatus status;
  const int err = tryStatus(status);
  size = status.size;
  return err;
}

int PosixFile::tryTakePermissionsOf(const FileStatus& other) noexcept {
  // The owner first: a change of owner may clear permission bits.
  if (::geteuid() == 0 &&
      ::fchown(fd_, uid_t(other.owner), gid_t(other.group)) != 0) {
    return errno;
  }
  return ::fchmod(fd_, mode_t(other.mode & 0777)) == 0 ? 0 : errno;
}

}  // namespace arklet
