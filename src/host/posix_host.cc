#include "host/posix_host.h"

#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include "host/damaged_message.h"
#include "host/remedy.h"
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
    case ENOMEM:
      return error::kOutOfMemory;
    default:
      return error::kDeviceIoError;
  }
}

namespace {

// The name of the user uid, or its number when it has none.
std::string userName(uid_t uid) {
  passwd entry{};
  passwd* found = nullptr;
  std::string buffer(size_t{4096}, '\0');
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && found->pw_name != nullptr) {
    return found->pw_name;
  }
  return std::to_string(uid);
}

// The directory of path as the user knows it: the current directory by its
// full name.
std::string shownDirectory(std::string_view dir) {
  if (!dir.empty()) return std::string(dir);
  std::string cwd(size_t(PATH_MAX), '\0');
  if (::getcwd(cwd.data(), cwd.size()) == nullptr) return ".";
  cwd.resize(std::strlen(cwd.c_str()));
  return cwd;
}

// The directory part of path, "" for a name in the current directory.
std::string_view directoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos
             ? std::string_view()
             : std::string_view(path).substr(0, slash + 1);
}

// Who may not do what to path, and who could: the user running the
// program, and the owner of the file or of the directory the refusal was
// about.
std::string accessRemedy(FileOperation operation, const std::string& path) {
  const std::string user = userName(::geteuid());
  struct stat st {};
  if (operation != FileOperation::Delete && !path.empty() &&
      ::lstat(path.c_str(), &st) == 0) {
    const std::string owner = userName(st.st_uid);
    return operation == FileOperation::Read ? remedy::mayNotRead(user, owner)
                                            : remedy::mayNotWrite(user, owner);
  }
  // Creating, deleting or replacing a file writes its directory.
  if (operation == FileOperation::Delete ||
      (operation == FileOperation::Write && errno == ENOENT)) {
    const std::string_view dir = directoryOf(path);
    const std::string where = dir.empty() ? "." : std::string(dir);
    if (::stat(where.c_str(), &st) == 0) {
      return remedy::mayNotWriteIn(user, shownDirectory(dir),
                                   userName(st.st_uid));
    }
  }
  return remedy::mayNotSearch(user);
}

// What a missing path comes to: a directory of it gone, the current one
// included, or nothing when only the file itself is missing.
std::string missingRemedy(const std::string& path) {
  const std::string_view dir = directoryOf(path);
  const std::string where = dir.empty() ? "." : std::string(dir);
  struct stat st {};
  if (::stat(where.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
      st.st_nlink > 0) {
    return {};
  }
  return dir.empty() ? remedy::currentDirectoryGone() : remedy::directoryGone();
}

}  // namespace

std::string remedyForSystemError(int err, FileOperation operation,
                                 const std::string& path) {
  switch (err) {
    case EACCES:
      return accessRemedy(operation, path);
    case EPERM:
      return remedy::notPermitted();
    case EROFS:
      return remedy::readOnlyFileSystem();
    case EBUSY:
    case ETXTBSY:
      return remedy::inUse();
    case ENOSPC:
      return remedy::diskFull();
    case EDQUOT:
      return remedy::quotaUsedUp(userName(::geteuid()));
    case EFBIG:
      return remedy::fileSizeLimit();
    case EMFILE:
      return remedy::tooManyFilesOfTheRun();
    case ENFILE:
      return remedy::tooManyFilesOfTheSystem();
    case EIO:
      return remedy::deviceFailed();
    case EPIPE:
      return remedy::readerGone();
    case ENAMETOOLONG:
      return remedy::nameTooLong();
    case ELOOP:
      return remedy::linkLoop();
    case ENOMEM:
      return remedy::outOfMemory();
    case ENOENT:
    case ENOTDIR:
      return missingRemedy(path);
    default:
      return {};
  }
}

void throwSystemFailure(int err, FileOperation operation,
                        const std::string& what, const std::string& path) {
  throw RunFailure(errorNumberFor(err, operation), what, path,
                   std::strerror(err),
                   remedyForSystemError(err, operation, path));
}

void throwMessageFailure(int err, FileOperation operation,
                         const std::string& what, const std::string& path) {
  if (err == EACCES || err == EPERM || err == EIO) {
    throw DamagedMessage(errorNumberFor(err, operation), path,
                         std::strerror(err));
  }
  throwSystemFailure(err, operation, what, path);
}

namespace {

// Every file is opened without following a link at its name (links are
// followed by hand, by the rule of the Host), without waiting for a FIFO's
// other end and without becoming a controlling terminal. The flag that
// keeps the open from waiting does nothing to a regular file, the only kind
// that stays open.
constexpr int kOpenFlags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW;
// How many links one name may lead through before it counts as a loop.
constexpr int kMaxLinks = 8;
// How often a name that changes from a link to a file between two looks is
// looked at again before the open counts as failed.
constexpr int kMaxLooks = 3;

// A descriptor that names a file or directory without opening it for
// reading, where the system has one: enough to open files relative to it,
// to look at it and, for a link, to read where it points.
#ifdef O_PATH
constexpr int kPathOnly = O_PATH;
#else
constexpr int kPathOnly = O_RDONLY;
#endif

constexpr const char* kUntrustedLink = "symbolic link owned by another user";
constexpr const char* kDanglingLink = "symbolic link to a missing file";
constexpr const char* kNotRegular = "not a regular file";
constexpr const char* kHardLink = "hard link: the file has more than one name";
constexpr const char* kReadOnly = "File is read-only";

// The two parts of a path, both within the path's own text: a path is split
// for every file a run opens, and neither part needs a copy. The name is the
// end of the path, so it ends where the path does and goes to the system as
// it is.
struct SplitPath {
  std::string_view dir;  // "" or ending in "/"
  const char* name;      // no "/"
};

SplitPath splitPath(const std::string& path) {
  // A path holds no NUL byte (no argument, directory entry, link target or
  // name of the program's own can), so the C library's search of it finds
  // the last "/".
  const char* slash = std::strrchr(path.c_str(), '/');
  if (slash == nullptr) return {{}, path.c_str()};
  return {std::string_view(path.c_str(), size_t(slash + 1 - path.c_str())),
          slash + 1};
}

bool trustedOwner(uid_t owner) { return owner == 0 || owner == ::geteuid(); }

FileStatus statusOf(const struct stat& st) {
  return FileStatus{.device = uint64_t(st.st_dev),
                    .inode = uint64_t(st.st_ino),
                    .size = S_ISREG(st.st_mode) ? uint64_t(st.st_size) : 0,
                    .mode = uint32_t(st.st_mode & 07777),
                    .owner = uint32_t(st.st_uid),
                    .group = uint32_t(st.st_gid)};
}

char foldCase(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }

bool equalIgnoringCase(std::string_view a, std::string_view b) {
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

// Closes a descriptor when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Hands the descriptor over.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Takes fd in place of the descriptor held.
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// The names of the directory open at dir, read through a descriptor of its
// own; false with errno set when it cannot be read.
template <typename Visit>
bool forEachEntry(int dir, Visit&& visit) {
  const int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  DIR* d = ::fdopendir(fd);
  if (d == nullptr) {
    const int err = errno;
    ::close(fd);
    errno = err;
    return false;
  }
  // From here on fd is the stream's own descriptor, the one dirfd(d) names.
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(d);
    if (entry == nullptr) {
      const int err = errno;
      ::closedir(d);
      errno = err;
      return err == 0;
    }
    if (!visit(*entry, fd)) {
      ::closedir(d);
      return true;
    }
  }
}

enum class Found { File, Missing, UntrustedLink, DanglingLink, Failed };

struct Opened {
  int fd = -1;
  Found found = Found::Failed;
  int err = 0;
};

// Where the link name in dir points, when it is a link that the user
// running the program or root owns. The link is looked at through a
// descriptor, so what is read is the target of the very link whose owner
// was checked.
struct LinkTarget {
  bool isLink = false;
  bool trusted = false;
  std::string target;
};

LinkTarget linkTarget(int dir, const char* name) {
  LinkTarget link;
  struct stat st {};
#ifdef O_PATH
  Descriptor fd(::openat(dir, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISLNK(st.st_mode)) {
    return link;
  }
  const int from = fd.get();
  const char* at = "";
#else
  // Without descriptors for links, the link is looked at before and after
  // its target is read: only a link that stayed the same and is trusted
  // throughout counts.
  if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISLNK(st.st_mode)) {
    return link;
  }
  const int from = dir;
  const char* at = name;
#endif
  link.isLink = true;
  if (!trustedOwner(st.st_uid)) return link;
  std::string target(size_t(PATH_MAX), '\0');
  const ssize_t n = ::readlinkat(from, at, target.data(), target.size());
  if (n <= 0 || size_t(n) >= target.size()) return link;
  target.resize(size_t(n));
#ifndef O_PATH
  struct stat after {};
  if (::fstatat(dir, name, &after, AT_SYMLINK_NOFOLLOW) != 0 ||
      after.st_ino != st.st_ino || after.st_dev != st.st_dev ||
      !trustedOwner(after.st_uid)) {
    return link;
  }
#endif
  link.trusted = true;
  link.target = std::move(target);
  return link;
}

bool isLinkRefusal(int err) {
  // Linux says ELOOP for a link met with O_NOFOLLOW; the BSDs say EMLINK.
  return err == ELOOP || err == EMLINK;
}

Opened openTrustedDirectory(int dir, std::string_view path, int depth);
Opened openTrusted(int dir, const char* name, int flags, int depth);

// Opens what a trusted link in dir leads to: the target's directories and
// its last name meet the rule again.
Opened followLink(int dir, const std::string& target, int flags, int depth) {
  if (depth + 1 >= kMaxLinks) return {-1, Found::Failed, ELOOP};
  const SplitPath to = splitPath(target);
  Descriptor parent(-1);
  if (!to.dir.empty()) {
    const Opened opened = openTrustedDirectory(dir, to.dir, depth + 1);
    if (opened.found != Found::File) return opened;
    parent.reset(opened.fd);
  }
  Opened opened =
      openTrusted(to.dir.empty() ? dir : parent.get(),
                  *to.name == '\0' ? "." : to.name, flags, depth + 1);
  if (opened.found == Found::Missing) opened.found = Found::DanglingLink;
  return opened;
}

// What opening name in dir with flags comes to when the system refused the
// first look with err: a link is followed only by the rule of the Host, and
// a name that another program turns from a file into a link and back
// between two looks is looked at again.
Opened openRefused(int dir, const char* name, int flags, int depth, int err) {
  for (int look = 0;; ++look) {
    if (err == ENOENT) return {-1, Found::Missing, err};
    if (!isLinkRefusal(err)) return {-1, Found::Failed, err};
    const LinkTarget link = linkTarget(dir, name);
    if (link.isLink) {
      if (!link.trusted) return {-1, Found::UntrustedLink, 0};
      return followLink(dir, link.target, flags, depth);
    }
    if (look >= kMaxLooks) return {-1, Found::Failed, err};
    const int fd = ::openat(dir, name, flags | kOpenFlags);
    if (fd >= 0) return {fd, Found::File, 0};
    err = errno;
  }
}

// Opens name in dir with flags, following a link only by the rule of the
// Host. A plain file is opened by the first look alone, as nearly every
// message is.
Opened openTrusted(int dir, const char* name, int flags, int depth = 0) {
  const int fd = ::openat(dir, name, flags | kOpenFlags);
  if (fd >= 0) return {fd, Found::File, 0};
  return openRefused(dir, name, flags, depth, errno);
}

// Opens the directory path (relative to dir, or absolute) one name at a
// time, each by the rule of the Host: a link on the way is followed only
// when it is trusted, so that a directory of another user's on the way
// cannot lead somewhere else. A missing name gives a dangling link, as the
// path is always a link's target.
Opened openTrustedDirectory(int dir, std::string_view path, int depth) {
  const bool absolute = path.front() == '/';
  Descriptor current(::openat(absolute ? AT_FDCWD : dir, absolute ? "/" : ".",
                              kPathOnly | O_DIRECTORY | O_CLOEXEC));
  if (current.get() < 0) return {-1, Found::Failed, errno};
  for (size_t at = 0; at < path.size();) {
    const size_t slash = std::min(path.find('/', at), path.size());
    const std::string name(path.substr(at, slash - at));
    at = slash + 1;
    if (name.empty() || name == ".") continue;
    const int fd = ::openat(current.get(), name.c_str(),
                            kPathOnly | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      current.reset(fd);
      continue;
    }
    const int err = errno;
    if (err == ENOENT) return {-1, Found::DanglingLink, err};
    if (err != ENOTDIR && !isLinkRefusal(err)) return {-1, Found::Failed, err};
    const LinkTarget link = linkTarget(current.get(), name.c_str());
    if (!link.isLink) return {-1, Found::DanglingLink, ENOTDIR};
    if (!link.trusted) return {-1, Found::UntrustedLink, 0};
    if (depth + 1 >= kMaxLinks) return {-1, Found::Failed, ELOOP};
    const Opened next =
        openTrustedDirectory(current.get(), link.target, depth + 1);
    if (next.found != Found::File) return next;
    current.reset(next.fd);
  }
  return {current.release(), Found::File, 0};
}

// Whether opening for writing failed where opening for reading may work.
bool isWriteRefusal(int err) {
  return err == EACCES || err == EPERM || err == EROFS || err == ETXTBSY ||
         err == EISDIR;
}

// The failure that opening name for writing met with err: a file nobody
// may write stands for the read-only attribute of the file systems the
// formats come from, which root must respect too.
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

class PosixFile final : public File {
 public:
  // st: the file as opening found it; refusal: why it is not open for
  // writing, if it is not.
  PosixFile(const std::string& path, int fd, const struct stat& st,
            std::optional<RunFailure> refusal = std::nullopt)
      : File(pathText(path)),
        fd_(fd),
        knownSize_(uint64_t(st.st_size)),
        refusal_(std::move(refusal)) {}
  // A stored message: a read it is refused fails as its damage.
  struct Message {};
  PosixFile(const std::string& path, int fd, const struct stat& st, Message)
      : PosixFile(path, fd, st) {
    // A delegating constructor initialises no member of its own.
    message_ = true;  // NOLINT(cppcoreguidelines-prefer-member-initializer)
  }
  ~PosixFile() override {
    ::close(fd_);
    // The path's text goes to the next file opened.
    spare().text = takePath();
  }

  // A run opens its messages one at a time and closes each before the next:
  // the memory of the file closed last serves the next one opened, instead
  // of going back to the heap only to be asked for again. The class is
  // final, so every size asked for is its own.
  static void* operator new(size_t size) {
    if (spare().memory != nullptr)
      return std::exchange(spare().memory, nullptr);
    return ::operator new(size);
  }
  static void operator delete(void* memory) noexcept {
    if (spare().memory == nullptr) {
      spare().memory = memory;
      return;
    }
    ::operator delete(memory);
  }

  size_t readAt(uint64_t offset, char* buffer, size_t n) override {
    const std::optional<size_t> got = readAtQuietly(offset, buffer, n);
    if (!got) {
      if (message_) {
        throwMessageFailure(errno, FileOperation::Transfer, "cannot read",
                            path());
      }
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
    return status().size;
  }

  FileStatus status() override {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
      throwSystemFailure(errno, FileOperation::Transfer, "cannot read", path());
    }
    return statusOf(st);
  }

  void writeAt(uint64_t offset, std::string_view bytes) override {
    if (!writeSome(offset, bytes)) {
      throwSystemFailure(errno, FileOperation::Transfer, "cannot write",
                         path());
    }
  }

  void sync() override {
    if (!syncQuietly()) {
      throwSystemFailure(errno, FileOperation::Transfer, "cannot write",
                         path());
    }
  }

  bool syncQuietly() noexcept override {
    // Some file systems have nothing to sync; that is no failure of the
    // data.
    return ::fsync(fd_) == 0 || errno == EINVAL || errno == EROFS;
  }

  void requireWritable() override {
    if (refusal_) {
      throw RunFailure(*refusal_);
    }
  }

  bool takePermissionsOf(const FileStatus& other) noexcept override {
    // The owner first: a change of owner may clear permission bits.
    return (::geteuid() != 0 ||
            ::fchown(fd_, uid_t(other.owner), gid_t(other.group)) == 0) &&
           ::fchmod(fd_, mode_t(other.mode & 0777)) == 0;
  }

  bool truncateQuietly(uint64_t length) noexcept override {
    knownSize_.reset();
    return ::ftruncate(fd_, off_t(length)) == 0;
  }

  bool writeAtQuietly(uint64_t offset,
                      std::string_view bytes) noexcept override {
    return writeSome(offset, bytes);
  }

  size_t writeSomeQuietly(uint64_t offset,
                          std::string_view bytes) noexcept override {
    size_t written = 0;
    writeSome(offset, bytes, &written);
    return written;
  }

 private:
  bool writeSome(uint64_t offset, std::string_view bytes,
                 size_t* written = nullptr) noexcept {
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
      if (written != nullptr) *written += size_t(n);
    }
    return true;
  }

  // The path a file is opened by, in the text the path of the file closed
  // last had: a message's path is no longer than its neighbour's, mostly.
  static std::string pathText(const std::string& path) {
    std::string text = std::move(spare().text);
    text.assign(path);
    return text;
  }

  int fd_;
  std::optional<uint64_t> knownSize_;
  std::optional<RunFailure> refusal_;
  bool message_ = false;
  // The memory and the path's text of a file closed and not yet used again
  // (no threads share them: a run has one).
  struct Spare {
    void* memory = nullptr;
    std::string text;
  };
  static Spare& spare() {
    static Spare spare;
    return spare;
  }
};

// Whether a message file st in directory dir is one its directory's owner
// could have put there: a file of another owner's that has a second name
// was linked there by someone who could not have copied it, from a file
// perhaps only root may read.
bool ownsItsNames(int dir, const struct stat& st) {
  if (st.st_nlink <= 1) return true;
  struct stat owner {};
  return ::fstat(dir, &owner) == 0 && owner.st_uid == st.st_uid;
}

// Takes fd for a file opened by path: a regular file, or a failure 75.
struct stat requireRegular(int fd, const char* what, const std::string& path) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    throwSystemFailure(err, FileOperation::Read, what, path);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    if (S_ISDIR(st.st_mode)) {
      throw RunFailure(error::kPathFileAccessError, what, path,
                       "Is a directory", remedy::isDirectory());
    }
    throw RunFailure(error::kPathFileAccessError, what, path, kNotRegular,
                     remedy::notRegular());
  }
  // A second name may be another user's way to a file of root's: the
  // program's own files have one name only.
  if (st.st_nlink > 1) {
    ::close(fd);
    throw RunFailure(error::kPathFileAccessError, what, path, kHardLink,
                     remedy::hardLink());
  }
  return st;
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
    fd = ::open(where, kPathOnly | O_DIRECTORY | O_CLOEXEC);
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
  const Opened opened = openTrusted(dir, at.name, O_RDONLY);
  switch (opened.found) {
    case Found::File:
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
      if (opened.err == ENXIO) return nullptr;
      throwMessageFailure(opened.err, FileOperation::Read, kWhat, path);
  }
  struct stat st {};
  if (::fstat(opened.fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      !ownsItsNames(dir, st)) {
    ::close(opened.fd);
    return nullptr;
  }
  return std::make_unique<PosixFile>(path, opened.fd, st, PosixFile::Message{});
}

namespace {

// Opens name for writing or, where writing is refused, for reading with
// the refusal kept for the first write.
Opened openForListUse(int dir, const char* name, const char* what,
                      const std::string& path,
                      std::optional<RunFailure>& refusal) {
  Opened opened = openTrusted(dir, name, O_RDWR);
  if (opened.found != Found::Failed || !isWriteRefusal(opened.err)) {
    return opened;
  }
  const int writeErr = opened.err;
  opened = openTrusted(dir, name, O_RDONLY);
  if (opened.found == Found::Failed && opened.err == EACCES) {
    // Neither read nor write: whether it is read-only decides the number,
    // as it would for the write alone.
    struct stat st {};
    if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      throw writeRefusal(writeErr, st, what, path);
    }
  }
  if (opened.found == Found::File) {
    struct stat st {};
    if (::fstat(opened.fd, &st) == 0) {
      refusal = writeRefusal(writeErr, st, "cannot open for writing", path);
    }
  }
  return opened;
}

// Creates name in dir where no name stands, empty, open for reading and
// writing, with mode less the umask; -1 with errno set when it cannot
// (EEXIST when a name appeared meanwhile). A file that root creates in a
// directory of another user's takes that directory's owner and group
// before a byte is written, so that the owner's own runs can go on using
// it. Not in a sticky directory: there the owner's journal is not
// believed, and root's own next run would refuse a journal handed over.
int createExclusively(int dir, const char* name, mode_t mode) noexcept {
  const int fd =
      ::openat(dir, name, O_RDWR | O_CREAT | O_EXCL | kOpenFlags, mode);
  if (fd < 0 || ::geteuid() != 0) return fd;
  // dir is the descriptor the run opened at its first look at the
  // directory.
  struct stat owner {};
  if (::fstat(dir, &owner) == 0 && (owner.st_mode & S_ISVTX) == 0 &&
      (owner.st_uid != 0 || owner.st_gid != 0)) {
    // A file that stays root's still serves this run; the owner's own runs
    // are then refused it, and say why.
    [[maybe_unused]] const bool handedOver =
        ::fchown(fd, owner.st_uid, owner.st_gid) == 0;
  }
  return fd;
}

// Creates a list at name in dir; -1 when a name appeared meanwhile.
int createList(int dir, const char* name, const std::string& path) {
  const int fd = createExclusively(dir, name, 0666);
  if (fd < 0) {
    if (errno == EEXIST) return -1;
    throwSystemFailure(errno, FileOperation::Write, "cannot create", path);
  }
  return fd;
}

}  // namespace

std::unique_ptr<File> PosixHost::openList(const std::string& path,
                                          const char* what, Create create) {
  const SplitPath at = splitPath(path);
  const int dir = directory(at.dir);
  if (dir < 0) throwSystemFailure(errno, FileOperation::Write, what, path);
  // A name that appears between the look and the creation is opened on the
  // next pass.
  for (int pass = 0; pass < 3; ++pass) {
    std::optional<RunFailure> refusal;
    const Opened opened = openForListUse(dir, at.name, what, path, refusal);
    switch (opened.found) {
      case Found::File: {
        const struct stat st = requireRegular(opened.fd, what, path);
        if (!refusal && (st.st_mode & 0222) == 0) {
          refusal =
              RunFailure(error::kPathFileAccessError, "cannot open for writing",
                         path, kReadOnly, remedy::readOnlyFile());
        }
        return std::make_unique<PosixFile>(path, opened.fd, st,
                                           std::move(refusal));
      }
      case Found::Missing: {
        if (create == Create::No) return nullptr;
        const int fd = createList(dir, at.name, path);
        if (fd < 0) continue;
        struct stat st {};
        (void)::fstat(fd, &st);
        return std::make_unique<PosixFile>(path, fd, st);
      }
      case Found::UntrustedLink:
        throw RunFailure(error::kPathFileAccessError, what, path,
                         kUntrustedLink, remedy::anotherUsersLink());
      case Found::DanglingLink:
        throw RunFailure(error::kPathFileAccessError, what, path, kDanglingLink,
                         remedy::danglingLink());
      case Found::Failed:
        if (opened.err == ENXIO) {
          throw RunFailure(error::kPathFileAccessError, what, path, kNotRegular,
                           remedy::notRegular());
        }
        throwSystemFailure(opened.err, FileOperation::Write, what, path);
    }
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
  const int fd = createExclusively(dir, at.name, 0600);
  if (fd < 0) {
    throwSystemFailure(errno, FileOperation::Write, "cannot create", path);
  }
  const struct stat st = requireRegular(fd, "cannot create", path);
  return std::make_unique<PosixFile>(path, fd, st);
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
  // The rename is durable once the directory is; a directory that cannot
  // be opened for that keeps it as the system does.
  const Descriptor sync(
      ::openat(targetDir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return sync.get() < 0 || ::fsync(sync.get()) == 0 || errno == EINVAL ||
         errno == EROFS;
}

bool PosixHost::removeQuietly(const std::string& path) noexcept {
  const SplitPath at = splitPath(path);
  const int dir = directory(at.dir);
  return dir >= 0 && ::unlinkat(dir, at.name, 0) == 0;
}

namespace {

// Whether the link name in dir leads, by the link rule, to a regular file:
// a link that a message file would be opened through.
bool leadsToRegularFile(int dir, const char* name) {
  const Opened opened = openTrusted(dir, name, O_RDONLY);
  if (opened.found != Found::File) return false;
  struct stat st {};
  const bool regular = ::fstat(opened.fd, &st) == 0 && S_ISREG(st.st_mode);
  ::close(opened.fd);
  return regular;
}

}  // namespace

std::vector<std::string> PosixHost::listFiles(const std::string& dir) {
  std::vector<std::string> names;
  const std::string where = dir.empty() ? "." : dir;
  const int fd = directory(dir);
  if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) return names;
  // A directory that is there but may not be searched is no empty
  // directory: taken for one, it would empty the ledger.
  const bool read =
      fd >= 0 && forEachEntry(fd, [&](const dirent& entry, int at) {
        const char* name = entry.d_name;
        if (name[0] == '.') return true;
        bool regular = false;
#ifdef _DIRENT_HAVE_D_TYPE
        regular = entry.d_type == DT_REG;
        if (entry.d_type == DT_LNK || entry.d_type == DT_UNKNOWN) {
#endif
          struct stat st {};
          if (::fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            regular = S_ISREG(st.st_mode) ||
                      (S_ISLNK(st.st_mode) && leadsToRegularFile(at, name));
          }
#ifdef _DIRENT_HAVE_D_TYPE
        }
#endif
        if (regular) names.emplace_back(name);
        return true;
      });
  if (!read)
    throwSystemFailure(errno, FileOperation::Read, "cannot search", where);
  return names;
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

namespace {

// The wait as the busy message names it: in seconds when it is whole
// seconds, else in milliseconds.
std::string waitText(std::chrono::milliseconds wait) {
  if (wait.count() % 1000 == 0) {
    return std::to_string(wait.count() / 1000) + " seconds";
  }
  return std::to_string(wait.count()) + " milliseconds";
}

// Takes the lock of directory descriptor fd, trying again until deadline;
// false when another program still holds it then. A lock the system does
// not keep there counts as taken.
bool lockBefore(int fd, std::chrono::steady_clock::time_point deadline) {
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    if (err == EINTR) continue;
    if (err != EWOULDBLOCK) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    const timespec pause{0, 20'000'000};
    ::nanosleep(&pause, nullptr);
  }
  return true;
}

}  // namespace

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
    if (!lockBefore(h.fd, deadline)) {
      unlock();
      throw RunFailure(
          error::kPermissionDenied,
          "busy: locked by another program for more than " + waitText(wait),
          shownDirectory(h.dir), "", remedy::busyDirectory());
    }
  }
  return std::make_unique<PosixDirectoryLock>(std::move(fds));
}

std::string PosixHost::resolveName(const std::string& dir,
                                   const std::string& name) {
  const int fd = directory(dir);
  if (fd < 0) return name;
  struct stat st {};
  if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return name;
  std::string found = name;
  forEachEntry(fd, [&](const dirent& entry, int) {
    if (!equalIgnoringCase(entry.d_name, name)) return true;
    found = entry.d_name;
    return false;
  });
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
