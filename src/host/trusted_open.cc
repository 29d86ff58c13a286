#include "host/trusted_open.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string_view>

#include "host/errno_map.h"
#include "host/platform.h"
#include "host/posix_support.h"
#include "host/remedy.h"
#include "host/run_failure.h"

namespace arklet {

namespace {

// Every file is opened without following a link at its name (links are
// followed by hand, by the rule), without waiting for a FIFO's other end
// and without becoming a controlling terminal. The flag that keeps the
// open from waiting does nothing to a regular file, the only kind that
// stays open.
constexpr int kOpenFlags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW;
// How many links one name may lead through before it counts as a loop.
constexpr int kMaxLinks = 8;
// How often a name that changes from a link to a file between two looks is
// looked at again before the open counts as failed.
constexpr int kMaxLooks = 3;

constexpr const char* kUntrustedLink = "symbolic link owned by another user";
constexpr const char* kDanglingLink = "symbolic link to a missing file";
constexpr const char* kNotRegular = "not a regular file";
constexpr const char* kHardLink = "hard link: the file has more than one name";

// A symbolic link at a name, and where it points when it is trusted.
struct LinkTarget {
  bool isLink = false;
  bool trusted = false;
  std::string target;
};

// Returns what the name in dir is as a link: a link whose target could not
// be read whole counts as untrusted.
LinkTarget linkTarget(int dir, const char* name) {
  std::optional<platform::LinkLook> look = platform::lookAtLink(dir, name);
  if (!look) return {};
  if (!trustedOwner(look->owner) || !look->target) return {true, false, {}};
  return {true, true, std::move(*look->target)};
}

Opening openTrustedAt(int dir, const char* name, int flags, int depth);
Opening openTrustedDirectory(int dir, std::string_view path, int depth);

// Opens what a trusted link in dir leads to: the target's directories and
// its last name meet the rule again.
Opening followLink(int dir, const std::string& target, int flags, int depth) {
  if (depth + 1 >= kMaxLinks) return {-1, Found::Failed, ELOOP};
  const SplitPath to = splitPath(target);
  Descriptor parent(-1);
  if (!to.dir.empty()) {
    const Opening opening = openTrustedDirectory(dir, to.dir, depth + 1);
    if (opening.found != Found::Opened) return opening;
    parent.reset(opening.fd);
  }
  Opening opening =
      openTrustedAt(to.dir.empty() ? dir : parent.get(),
                    *to.name == '\0' ? "." : to.name, flags, depth + 1);
  if (opening.found == Found::Missing) opening.found = Found::DanglingLink;
  return opening;
}

// Returns what opening name in dir with flags comes to when the system
// refused the first look with err: a link is followed only by the rule, and
// a name that another program turns from a file into a link and back
// between two looks is looked at again.
Opening openRefused(int dir, const char* name, int flags, int depth, int err) {
  for (int look = 0;; ++look) {
    if (err == ENOENT) return {-1, Found::Missing, err};
    if (!platform::isLinkRefusal(err)) return {-1, Found::Failed, err};
    const LinkTarget link = linkTarget(dir, name);
    if (link.isLink) {
      if (!link.trusted) return {-1, Found::UntrustedLink, 0};
      return followLink(dir, link.target, flags, depth);
    }
    if (look >= kMaxLooks) return {-1, Found::Failed, err};
    const int fd = ::openat(dir, name, flags | kOpenFlags);
    if (fd >= 0) return {fd, Found::Opened, 0};
    err = errno;
  }
}

// Opens name in dir by the rule, depth links down. A plain file is opened
// by the first look alone, as nearly every message is.
Opening openTrustedAt(int dir, const char* name, int flags, int depth) {
  const int fd = ::openat(dir, name, flags | kOpenFlags);
  if (fd >= 0) return {fd, Found::Opened, 0};
  return openRefused(dir, name, flags, depth, errno);
}

// Opens the directory path (relative to dir, or absolute) one name at a
// time, each by the rule: a link on the way is followed only when it is
// trusted, so that a directory of another user's on the way cannot lead
// somewhere else. A missing name gives a dangling link, as the path is
// always a link's target.
Opening openTrustedDirectory(int dir, std::string_view path, int depth) {
  const bool absolute = path.front() == '/';
  Descriptor current(::openat(absolute ? AT_FDCWD : dir, absolute ? "/" : ".",
                              platform::kPathOnly | O_DIRECTORY | O_CLOEXEC));
  if (current.get() < 0) return {-1, Found::Failed, errno};
  for (size_t at = 0; at < path.size();) {
    const size_t slash = std::min(path.find('/', at), path.size());
    const std::string name(path.substr(at, slash - at));
    at = slash + 1;
    if (name.empty() || name == ".") continue;
    const int fd =
        ::openat(current.get(), name.c_str(),
                 platform::kPathOnly | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      current.reset(fd);
      continue;
    }
    const int err = errno;
    if (err == ENOENT) return {-1, Found::DanglingLink, err};
    if (err != ENOTDIR && !platform::isLinkRefusal(err)) {
      return {-1, Found::Failed, err};
    }
    const LinkTarget link = linkTarget(current.get(), name.c_str());
    if (!link.isLink) return {-1, Found::DanglingLink, ENOTDIR};
    if (!link.trusted) return {-1, Found::UntrustedLink, 0};
    if (depth + 1 >= kMaxLinks) return {-1, Found::Failed, ELOOP};
    const Opening next =
        openTrustedDirectory(current.get(), link.target, depth + 1);
    if (next.found != Found::Opened) return next;
    current.reset(next.fd);
  }
  return {current.release(), Found::Opened, 0};
}

}  // namespace

Opening openTrusted(int dir, const char* name, int flags) {
  return openTrustedAt(dir, name, flags, 0);
}

void throwOwnFileRefusal(const Opening& opening, const char* what,
                         const std::string& path) {
  if (opening.found == Found::UntrustedLink) {
    throw RunFailure(error::kPathFileAccessError, what, path, kUntrustedLink,
                     remedy::anotherUsersLink());
  }
  if (opening.found == Found::DanglingLink) {
    throw RunFailure(error::kPathFileAccessError, what, path, kDanglingLink,
                     remedy::danglingLink());
  }
  // A socket cannot be opened at all.
  if (opening.err == ENXIO) {
    throw RunFailure(error::kPathFileAccessError, what, path, kNotRegular,
                     remedy::notRegular());
  }
  throwSystemFailure(opening.err, FileOperation::Write, what, path);
}

int createExclusively(int dir, const char* name) noexcept {
  const int fd =
      ::openat(dir, name, O_RDWR | O_CREAT | O_EXCL | kOpenFlags, kOwnFileMode);
  if (fd < 0 || ::geteuid() != 0) return fd;
  // dir is the descriptor the run opened at its first look at the
  // directory. In a sticky directory the owner's journal is not believed,
  // and root's own next run would refuse a journal handed over.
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

bool ownsItsNames(int dir, const struct stat& st) {
  if (st.st_nlink <= 1) return true;
  struct stat owner {};
  return ::fstat(dir, &owner) == 0 && owner.st_uid == st.st_uid;
}

}  // namespace arklet
