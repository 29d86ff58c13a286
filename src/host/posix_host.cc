#include "host/posix_host.h"

#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include "host/run_failure.h"

namespace arklet {

int16_t errorNumberFor(int err, FileOperation operation) {
  switch (err) {
    case ENOENT:
      // A file that is read or deleted is the thing missing; a file that is
      // created can only miss its directory.
      return operation == FileOperation::Write ? error::kPathNotFound
                                               : error::kFileNotFound;
    case ENOTDIR:
      return error::kPathNotFound;
    case EISDIR:
      return error::kPathFileAccessError;
    case EACCES:
    case EPERM:
    case EROFS:
    case EBUSY:
    case ETXTBSY:
      return error::kPermissionDenied;
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
      return error::kDiskFull;
    case EIO:
      return error::kDeviceIoError;
    case EMFILE:
    case ENFILE:
      return error::kTooManyFiles;
    case ENAMETOOLONG:
    case EILSEQ:
    case ELOOP:
      return error::kBadFileName;
    case EINVAL:
      return operation == FileOperation::Transfer ? error::kDeviceIoError
                                                  : error::kBadFileName;
    default:
      return error::kDeviceIoError;
  }
}

void throwSystemFailure(int err, FileOperation operation,
                        const std::string& what, const std::string& path) {
  throw RunFailure(errorNumberFor(err, operation), what, path,
                   std::strerror(err));
}

namespace {

std::string parentOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool isDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A file that nobody may write stands for the read-only attribute of the
// file systems the formats come from; root would otherwise write it.
void refuseReadOnlyOrDirectory(const std::string& path, const char* what) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    throw RunFailure(error::kPathFileAccessError, what, path, "Is a directory");
  }
  if ((st.st_mode & 0222) == 0) {
    throw RunFailure(error::kPathFileAccessError, what, path,
                     "File is read-only");
  }
}

char foldCase(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }

bool equalIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (foldCase(a[i]) != foldCase(b[i])) return false;
  }
  return true;
}

int writeAll(int fd, std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    bytes.remove_prefix(size_t(n));
  }
  return 0;
}

mode_t modeForReplacement(const std::string& to) {
  struct stat st {};
  if (::stat(to.c_str(), &st) == 0) return st.st_mode & 07777;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

class PosixFile : public File {
 public:
  PosixFile(std::string path, int fd) : File(std::move(path)), fd_(fd) {}
  // size: the file's length as the open found it, until it is written.
  PosixFile(std::string path, int fd, uint64_t size)
      : File(std::move(path)), fd_(fd), knownSize_(size) {}
  ~PosixFile() override { ::close(fd_); }

  size_t readAt(uint64_t offset, char* buffer, size_t n) override {
    const std::optional<size_t> got = readAtQuietly(offset, buffer, n);
    if (!got) {
      throwSystemFailure(errno, FileOperation::Transfer, "cannot read", path());
    }
    return *got;
  }

  std::optional<size_t> readAtQuietly(uint64_t offset, char* buffer,
                                      size_t n) noexcept override {
    size_t done = 0;
    while (done < n) {
      const size_t wanted = n - done;
      const ssize_t got =
          ::pread(fd_, buffer + done, wanted, off_t(offset + done));
      if (got < 0) {
        if (errno == EINTR) continue;
        return std::nullopt;
      }
      done += size_t(got);
      // Fewer bytes than asked for means the end of the file: asking again
      // would only say so once more.
      if (size_t(got) < wanted) break;
    }
    return done;
  }

  uint64_t size() override {
    if (knownSize_) return *knownSize_;
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
      throwSystemFailure(errno, FileOperation::Transfer, "cannot read", path());
    }
    return S_ISREG(st.st_mode) ? uint64_t(st.st_size) : 0;
  }

  void writeAt(uint64_t offset, std::string_view bytes) override {
    if (!writeSome(offset, bytes)) {
      throwSystemFailure(errno, FileOperation::Transfer, "cannot write",
                         path());
    }
  }

  void sync() override {
    // Devices and some file systems have nothing to sync; that is no
    // failure of the data.
    if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) {
      throwSystemFailure(errno, FileOperation::Transfer, "cannot write",
                         path());
    }
  }

  bool truncateQuietly(uint64_t length) noexcept override {
    knownSize_.reset();
    return ::ftruncate(fd_, off_t(length)) == 0;
  }

  bool writeAtQuietly(uint64_t offset,
                      std::string_view bytes) noexcept override {
    return writeSome(offset, bytes);
  }

  int descriptor() const { return fd_; }

  bool lockQuietly() noexcept override {
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) return false;
    }
    return true;
  }

 private:
  bool writeSome(uint64_t offset, std::string_view bytes) noexcept {
    knownSize_.reset();
    while (!bytes.empty()) {
      const ssize_t n =
          ::pwrite(fd_, bytes.data(), bytes.size(), off_t(offset));
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      if (n == 0) {
        errno = ENOSPC;
        return false;
      }
      bytes.remove_prefix(size_t(n));
      offset += uint64_t(n);
    }
    return true;
  }

  int fd_;
  std::optional<uint64_t> knownSize_;
};

}  // namespace

PosixHost::~PosixHost() { PosixHost::closeConsole(); }

std::unique_ptr<File> PosixHost::openForReading(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    const int err = errno;
    if (err == ENOENT) {
      if (isDirectory(parentOf(path))) return nullptr;
      throw RunFailure(error::kPathNotFound, "cannot open for reading", path,
                       std::strerror(err));
    }
    throwSystemFailure(err, FileOperation::Read, "cannot open for reading",
                       path);
  }
  // A directory opens too; its first read fails with EISDIR, which is the
  // same error 75 that opening it would give.
  return std::make_unique<PosixFile>(path, fd);
}

std::unique_ptr<File> PosixHost::openForWriting(const std::string& path) {
  constexpr const char* kWhat = "cannot open for writing";
  const int fd =
      ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) {
    const int err = errno;
    refuseReadOnlyOrDirectory(path, kWhat);
    throwSystemFailure(err, FileOperation::Write, kWhat, path);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::make_unique<PosixFile>(path, fd);
  if (S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0) {
    ::close(fd);
    throw RunFailure(error::kPathFileAccessError, kWhat, path,
                     "File is read-only");
  }
  return std::make_unique<PosixFile>(
      path, fd, S_ISREG(st.st_mode) ? uint64_t(st.st_size) : 0);
}

std::unique_ptr<File> PosixHost::openForWritingQuietly(
    const std::string& path) noexcept {
  const int fd =
      ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return nullptr;
  return std::make_unique<PosixFile>(path, fd);
}

void PosixHost::ensureFileExists(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      throw RunFailure(error::kPathFileAccessError, "cannot open", path,
                       "Is a directory");
    }
    return;
  }
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) {
    throwSystemFailure(errno, FileOperation::Write, "cannot create", path);
  }
  ::close(fd);
}

void PosixHost::deleteFile(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    throwSystemFailure(errno, FileOperation::Delete, "cannot delete", path);
  }
  refuseReadOnlyOrDirectory(path, "cannot delete");
  if (::unlink(path.c_str()) != 0) {
    throwSystemFailure(errno, FileOperation::Delete, "cannot delete", path);
  }
}

std::unique_ptr<File> PosixHost::createTemporary(const std::string& dir,
                                                 const std::string& stem) {
  std::string name = dir + stem + "XXXXXX";
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    throwSystemFailure(errno, FileOperation::Write, "cannot create",
                       dir + stem);
  }
  return std::make_unique<PosixFile>(name, fd);
}

void PosixHost::replaceFile(const std::string& from, const std::string& to) {
  if (!replaceFileQuietly(from, to)) {
    throwSystemFailure(errno, FileOperation::Write, "cannot replace", to);
  }
}

bool PosixHost::replaceFileQuietly(const std::string& from,
                                   const std::string& to) noexcept {
  return ::chmod(from.c_str(), modeForReplacement(to)) == 0 &&
         ::rename(from.c_str(), to.c_str()) == 0;
}

bool PosixHost::removeQuietly(const std::string& path) noexcept {
  return ::unlink(path.c_str()) == 0;
}

std::vector<std::string> PosixHost::listFiles(const std::string& dir) {
  std::vector<std::string> names;
  const std::string where = dir.empty() ? "." : dir;
  DIR* d = ::opendir(where.c_str());
  if (d == nullptr) {
    // A directory that is there but may not be searched is no empty
    // directory: taken for one, it would empty the ledger.
    if (errno == ENOENT || errno == ENOTDIR) return names;
    throwSystemFailure(errno, FileOperation::Read, "cannot search", where);
  }
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(d);
    if (entry == nullptr) {
      const int err = errno;
      ::closedir(d);
      if (err != 0) {
        throwSystemFailure(err, FileOperation::Read, "cannot search", where);
      }
      return names;
    }
    const char* name = entry->d_name;
    if (name[0] == '.') continue;
    bool regular = false;
#ifdef _DIRENT_HAVE_D_TYPE
    if (entry->d_type == DT_REG) {
      regular = true;
    } else if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
#endif
      struct stat st {};
      regular = ::fstatat(::dirfd(d), name, &st, 0) == 0 && S_ISREG(st.st_mode);
#ifdef _DIRENT_HAVE_D_TYPE
    }
#endif
    if (regular) names.emplace_back(name);
  }
}

bool PosixHost::namesFile(const std::string& path, File& file) noexcept {
  const auto* posix = dynamic_cast<const PosixFile*>(&file);
  if (posix == nullptr) return false;
  struct stat named {};
  struct stat open {};
  return ::stat(path.c_str(), &named) == 0 &&
         ::fstat(posix->descriptor(), &open) == 0 &&
         named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

namespace {
class PosixDirectoryLock : public DirectoryLock {
 public:
  explicit PosixDirectoryLock(int fd) : fd_(fd) {}
  ~PosixDirectoryLock() override { ::close(fd_); }
  PosixDirectoryLock(const PosixDirectoryLock&) = delete;
  PosixDirectoryLock& operator=(const PosixDirectoryLock&) = delete;

 private:
  int fd_;
};
}  // namespace

std::unique_ptr<DirectoryLock> PosixHost::lockDirectory(
    const std::string& dir) noexcept {
  const std::string where = dir.empty() ? "." : dir;
  const int fd = ::open(where.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      ::close(fd);
      return nullptr;
    }
  }
  return std::make_unique<PosixDirectoryLock>(fd);
}

std::string PosixHost::resolveName(const std::string& dir,
                                   const std::string& name) {
  struct stat st {};
  if (::lstat((dir + name).c_str(), &st) == 0) return name;
  const std::string where = dir.empty() ? "." : dir;
  DIR* d = ::opendir(where.c_str());
  if (d == nullptr) return name;
  std::string found = name;
  while (const dirent* entry = ::readdir(d)) {
    if (equalIgnoringCase(entry->d_name, name)) {
      found = entry->d_name;
      break;
    }
  }
  ::closedir(d);
  return found;
}

bool PosixHost::standardOutputIsTerminal() { return ::isatty(1) == 1; }

bool PosixHost::standardOutputIsConsole() {
  if (::isatty(1) != 1) return false;
  const pid_t session = ::tcgetsid(1);
  return session != -1 && session == ::getsid(0);
}

bool PosixHost::terminalIsUtf8() {
  static const bool kUtf8 = [] {
    const char* previous = std::setlocale(LC_CTYPE, "");
    bool result = false;
    if (previous != nullptr) {
      const char* codeset = ::nl_langinfo(CODESET);
      result = codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 ||
                                      std::strcmp(codeset, "utf8") == 0);
    }
    (void)std::setlocale(LC_CTYPE, "C");
    return result;
  }();
  return kUtf8;
}

int PosixHost::writeStandardOutput(std::string_view bytes) noexcept {
  return writeAll(1, bytes);
}

bool PosixHost::openConsole() noexcept {
  if (console_ < 0) {
    console_ = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  }
  return console_ >= 0;
}

int PosixHost::writeConsole(std::string_view bytes) noexcept {
  return writeAll(console_, bytes);
}

void PosixHost::closeConsole() noexcept {
  if (console_ >= 0) ::close(console_);
  console_ = -1;
}

void PosixHost::writeStandardError(std::string_view bytes) noexcept {
  writeAll(2, bytes);
}

}  // namespace arklet
