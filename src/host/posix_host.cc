#include "host/posix_host.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <utility>

#include "host/damaged_message.h"
#include "host/errno_map.h"
#include "host/platform.h"
#include "host/posix_file.h"
#include "host/posix_support.h"
#include "host/remedy.h"
#include "host/run_failure.h"
#include "host/trusted_open.h"

namespace arklet {

namespace {

constexpr const char* kReadOnly = "File is read-only";

// Whether opening for writing failed where opening for reading may work.
bool isWriteRefusal(int err) {
  return err == EACCES || err == EPERM || err == EROFS || err == ETXTBSY ||
         err == EISDIR;
}

// Returns the failure that opening path for writing met with err: a file
// nobody may write stands for the read-only attribute of the file systems
// the formats come from, which root must respect too.
RunFailure writeRefusal(int err, const struct stat& st, const char* what,
                        const std::string& path) {
  if ((st.st_mode & 0222) == 0) {
    return RunFailure(error::kPathFileAccessError, what, path, kReadOnly,
                      remedy::readOnlyFile());
  }
  return RunFailure(errorNumberFor(err, FileOperation::Write), what, path,
                    std::strerror(err),
                    remedyForSystemError(err, FileOperation::Write, path));
}

// Opens name in dir for writing or, where writing is refused, for reading
// with the refusal kept in refusal for the first write. Throws when neither
// is allowed and the file is there.
Opening openForListUse(int dir, const char* name, const char* what,
                       const std::string& path,
                       std::optional<RunFailure>& refusal) {
  Opening opening = openTrusted(dir, name, O_RDWR);
  if (opening.found != Found::Failed || !isWriteRefusal(opening.err)) {
    return opening;
  }
  const int writeErr = opening.err;
  opening = openTrusted(dir, name, O_RDONLY);
  if (opening.found == Found::Failed && opening.err == EACCES) {
    // Neither read nor write: whether it is read-only decides the number,
    // as it would for the write alone.
    struct stat st {};
    if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      throw writeRefusal(writeErr, st, what, path);
    }
  }
  if (opening.found == Found::Opened) {
    struct stat st {};
    if (::fstat(opening.fd, &st) == 0) {
      refusal = writeRefusal(writeErr, st, "cannot open for writing", path);
    }
  }
  return opening;
}

// Creates a list at name in dir; returns -1 when a name appeared meanwhile,
// throws when the system refused.
int createList(int dir, const char* name, const std::string& path) {
  const int fd = createExclusively(dir, name);
  if (fd < 0) {
    if (errno == EEXIST) return -1;
    throwSystemFailure(errno, FileOperation::Write, "cannot create", path);
  }
  return fd;
}

// Returns the wait as the busy message names it: in seconds when it is
// whole seconds, else in milliseconds.
std::string waitText(std::chrono::milliseconds wait) {
  if (wait.count() % 1000 == 0) {
    return std::to_string(wait.count() / 1000) + " seconds";
  }
  return std::to_string(wait.count()) + " milliseconds";
}

// How a wait for a directory's lock ended.
enum class LockWait { Taken, Busy, Stopped };

// Takes the lock of directory descriptor fd, trying again until deadline or
// until host is asked to stop. A lock the system does not keep there counts
// as taken.
LockWait lockBefore(PosixHost& host, int fd,
                    std::chrono::steady_clock::time_point deadline) {
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    if (err == EINTR) continue;
    if (err != EWOULDBLOCK) return LockWait::Taken;
    if (host.stopRequested() != 0) return LockWait::Stopped;
    if (std::chrono::steady_clock::now() >= deadline) return LockWait::Busy;
    // A stop signal cuts the pause short.
    const timespec pause{0, 20'000'000};
    ::nanosleep(&pause, nullptr);
  }
  return LockWait::Taken;
}

class PosixDirectoryLock : public DirectoryLock {
 public:
  explicit PosixDirectoryLock(std::vector<int> fds) : fds_(std::move(fds)) {}
  ~PosixDirectoryLock() override {
    for (const int fd : fds_) ::close(fd);
  }
  PosixDirectoryLock(const PosixDirectoryLock&) = delete;
  PosixDirectoryLock& operator=(const PosixDirectoryLock&) = delete;

 private:
  std::vector<int> fds_;
};

}  // namespace

PosixHost::~PosixHost() {
  PosixHost::closeConsole();
  for (const auto& [dir, fd] : directories_) ::close(fd);
}

int PosixHost::openDirectory(std::string_view dir) noexcept {
  // The name is kept, and is what the system opens.
  std::string name;
  try {
    name = dir;
  } catch (...) {
    errno = ENOMEM;
    return -1;
  }
  const char* where = name.empty() ? "." : name.c_str();
  int fd = ::open(where, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A directory that may be searched but not read still holds files that
  // can be opened.
  if (fd < 0 && errno == EACCES) {
    fd = ::open(where, platform::kPathOnly | O_DIRECTORY | O_CLOEXEC);
  }
  if (fd < 0) return -1;
  try {
    directories_.emplace_back(std::move(name), fd);
  } catch (...) {
    ::close(fd);
    errno = ENOMEM;
    return -1;
  }
  return fd;
}

std::unique_ptr<File> PosixHost::openForReading(const std::string& path) {
  constexpr const char* kWhat = "cannot open for reading";
  const SplitPath at = splitPath(path);
  const int dir = directory(at.dir);
  if (dir < 0) {
    throwSystemFailure(errno == ENOENT ? ENOTDIR : errno, FileOperation::Read,
                       kWhat, path);
  }
  const Opening opening = openTrusted(dir, at.name, O_RDONLY);
  switch (opening.found) {
    case Found::Opened:
      break;
    case Found::Missing: {
      // A directory removed since the scan holds nothing any more.
      struct stat st {};
      if (::fstat(dir, &st) == 0 && st.st_nlink == 0) {
        throw RunFailure(error::kPathNotFound, kWhat, path,
                         std::strerror(ENOENT), remedy::directoryGone());
      }
      return nullptr;
    }
    case Found::UntrustedLink:
    case Found::DanglingLink:
      return nullptr;
    case Found::Failed:
      // A socket cannot be opened at all.
      if (opening.err == ENXIO) return nullptr;
      throwMessageFailure(opening.err, FileOperation::Read, kWhat, path);
  }
  struct stat st {};
  if (::fstat(opening.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(opening.fd);
    return nullptr;
  }
  if (!ownsItsNames(dir, st)) {
    // Another user's file linked in under a message's name is not the
    // directory's message; said so, since the sysop may have made the link.
    ::close(opening.fd);
    throw DamagedMessage(error::kPathFileAccessError, path,
                         "hard link: a file of another user's with a second "
                         "name is archived only when the netmail directory's "
                         "owner owns it");
  }
  return std::make_unique<PosixFile>(path, File::Kind::Message, opening.fd, st);
}

std::unique_ptr<File> PosixHost::openList(const std::string& path,
                                          const char* what, Create create) {
  const SplitPath at = splitPath(path);
  const int dir = directory(at.dir);
  if (dir < 0) throwSystemFailure(errno, FileOperation::Write, what, path);
  // A name that appears between the look and the creation is opened on the
  // next pass.
  for (int pass = 0; pass < 3; ++pass) {
    std::optional<RunFailure> refusal;
    const Opening opening = openForListUse(dir, at.name, what, path, refusal);
    if (opening.found == Found::Opened) {
      const struct stat st = requireRegular(opening.fd, what, path);
      if (!refusal && (st.st_mode & 0222) == 0) {
        refusal =
            RunFailure(error::kPathFileAccessError, "cannot open for writing",
                       path, kReadOnly, remedy::readOnlyFile());
      }
      return std::make_unique<PosixFile>(path, File::Kind::Own, opening.fd, st,
                                         std::move(refusal));
    }
    if (opening.found != Found::Missing) {
      throwOwnFileRefusal(opening, what, path);
    }
    if (create == Create::No) return nullptr;
    const int fd = createList(dir, at.name, path);
    if (fd < 0) continue;
    struct stat st {};
    (void)::fstat(fd, &st);
    return std::make_unique<PosixFile>(path, File::Kind::Own, fd, st);
  }
  throwSystemFailure(EEXIST, FileOperation::Write, "cannot create", path);
}

std::unique_ptr<File> PosixHost::openOrCreate(const std::string& path) {
  return openList(path, "cannot open", Create::Yes);
}

std::unique_ptr<File> PosixHost::openIfExists(const std::string& path) {
  return openList(path, "cannot open", Create::No);
}

std::unique_ptr<File> PosixHost::openForWriting(const std::string& path) {
  std::unique_ptr<File> file =
      openList(path, "cannot open for writing", Create::Yes);
  file->requireWritable();
  return file;
}

std::unique_ptr<File> PosixHost::createAnew(const std::string& path) {
  const SplitPath at = splitPath(path);
  const int dir = directory(at.dir);
  if (dir < 0) {
    throwSystemFailure(errno, FileOperation::Write, "cannot create", path);
  }
  if (::unlinkat(dir, at.name, 0) != 0 && errno != ENOENT) {
    throwSystemFailure(errno, FileOperation::Delete, "cannot delete", path);
  }
  const int fd = createExclusively(dir, at.name);
  if (fd < 0) {
    throwSystemFailure(errno, FileOperation::Write, "cannot create", path);
  }
  const struct stat st = requireRegular(fd, "cannot create", path);
  return std::make_unique<PosixFile>(path, File::Kind::Own, fd, st);
}

void PosixHost::deleteFile(const std::string& path, File& file) {
  if ((file.status().mode & 0222) == 0) {
    throw RunFailure(error::kPathFileAccessError, "cannot delete", path,
                     kReadOnly, remedy::readOnlyFile());
  }
  const SplitPath at = splitPath(path);
  const int dir = directory(at.dir);
  if (dir < 0 || ::unlinkat(dir, at.name, 0) != 0) {
    throwSystemFailure(errno, FileOperation::Delete, "cannot delete", path);
  }
}

void PosixHost::replaceFile(const std::string& from, const std::string& to) {
  if (!replaceFileQuietly(from, to)) {
    throwSystemFailure(errno, FileOperation::Write, "cannot replace", to);
  }
}

bool PosixHost::replaceFileQuietly(const std::string& from,
                                   const std::string& to) noexcept {
  const SplitPath source = splitPath(from);
  const SplitPath target = splitPath(to);
  const int sourceDir = directory(source.dir);
  const int targetDir = directory(target.dir);
  if (sourceDir < 0 || targetDir < 0 ||
      ::renameat(sourceDir, source.name, targetDir, target.name) != 0) {
    return false;
  }
  // The rename is durable once the directory is.
  return syncDirectoryQuietly(target.dir);
}

bool PosixHost::syncDirectoryQuietly(std::string_view dir) noexcept {
  const int fd = directory(dir);
  if (fd < 0) return true;
  const Descriptor sync(::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return sync.get() < 0 || ::fsync(sync.get()) == 0 || errno == EINVAL ||
         errno == EROFS;
}

void PosixHost::syncDirectory(const std::string& dir) {
  if (!syncDirectoryQuietly(dir)) {
    throwSystemFailure(errno, FileOperation::Write, "cannot sync",
                       dir.empty() ? std::string(".") : dir);
  }
}

bool PosixHost::removeQuietly(const std::string& path) noexcept {
  const SplitPath at = splitPath(path);
  const int dir = directory(at.dir);
  return dir >= 0 && ::unlinkat(dir, at.name, 0) == 0;
}

FileTime PosixHost::clockTime() noexcept {
  // The real-time clock, which stamps a file's modification time.
  timespec now{};
  if (::clock_gettime(CLOCK_REALTIME, &now) != 0) {
    return {INT64_MAX, 0};
  }
  return {int64_t(now.tv_sec), int64_t(now.tv_nsec)};
}

FileStatus PosixHost::directoryStatus(const std::string& dir) {
  const int fd = directory(dir);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    const int err = errno;
    const std::string shown = dir.empty() ? "." : dir;
    if (err == ENOENT || err == ENOTDIR) {
      throw RunFailure(error::kPathNotFound, "netmail directory not found",
                       shown, std::strerror(err),
                       remedy::netmailDirectoryMissing());
    }
    throwSystemFailure(err, FileOperation::Read, "cannot open", shown);
  }
  return statusOf(st);
}

std::optional<FileStatus> PosixHost::namedStatus(
    const std::string& path) noexcept {
  const SplitPath at = splitPath(path);
  const int dir = directory(at.dir);
  struct stat st {};
  if (dir < 0 || ::fstatat(dir, at.name, &st, 0) != 0) {
    return std::nullopt;
  }
  return statusOf(st);
}

bool PosixHost::trustsOwnerOf(const FileStatus& file,
                              const FileStatus& directory) {
  if (trustedOwner(uid_t(file.owner))) return true;
  return file.owner == directory.owner && (directory.mode & S_ISVTX) == 0;
}

std::unique_ptr<DirectoryLock> PosixHost::lockDirectories(
    const std::vector<std::string>& dirs, std::chrono::milliseconds wait) {
  struct Held {
    std::string dir;
    int fd;
    dev_t device;
    ino_t inode;
  };
  std::vector<Held> held;
  std::vector<int> fds;
  auto unlock = [&fds] {
    for (const int fd : fds) ::close(fd);
  };
  for (const std::string& dir : dirs) {
    const int at = directory(dir);
    if (at < 0) continue;
    // A descriptor of the lock's own, released by nothing but its close.
    const int fd = ::openat(at, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0) continue;
    fds.push_back(fd);
    if (::fstat(fd, &st) != 0) continue;
    const bool twice =
        std::any_of(held.begin(), held.end(), [&](const Held& h) {
          return h.device == st.st_dev && h.inode == st.st_ino;
        });
    if (!twice) held.push_back({dir, fd, st.st_dev, st.st_ino});
  }
  // Always in the same order, so that two runs that want the same two
  // directories never wait for each other.
  std::sort(held.begin(), held.end(), [](const Held& a, const Held& b) {
    return a.device != b.device ? a.device < b.device : a.inode < b.inode;
  });
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (const Held& h : held) {
    const LockWait taken = lockBefore(*this, h.fd, deadline);
    if (taken == LockWait::Stopped) {
      unlock();
      return nullptr;
    }
    if (taken == LockWait::Busy) {
      unlock();
      throw RunFailure(
          error::kPermissionDenied,
          "busy: locked by another program for more than " + waitText(wait),
          shownDirectory(h.dir), "", remedy::busyDirectory());
    }
  }
  return std::make_unique<PosixDirectoryLock>(std::move(fds));
}

}  // namespace arklet
