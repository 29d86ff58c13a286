// What the POSIX systems the host runs on do differently, filled in here and
// nowhere else: the rest of the host is written against these and has no
// conditional code of its own.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <optional>
#include <string>

#include "host/file.h"

namespace arklet::platform {

// Flags for a descriptor that names a file or directory without opening it
// for reading: enough to open files relative to it and to look at it. A
// system without such descriptors opens for reading instead.
#ifdef O_PATH
inline constexpr int kPathOnly = O_PATH;
#else
inline constexpr int kPathOnly = O_RDONLY;
#endif

// When the data of the file st describes last changed: Linux and the BSDs
// name that st_mtim, macOS st_mtimespec.
inline FileTime modificationTime(const struct stat& st) {
#ifdef __APPLE__
  return {int64_t(st.st_mtimespec.tv_sec), int64_t(st.st_mtimespec.tv_nsec)};
#else
  return {int64_t(st.st_mtim.tv_sec), int64_t(st.st_mtim.tv_nsec)};
#endif
}

// Whether err is how the system refuses to open a symbolic link that the
// open was told not to follow: Linux says ELOOP, the BSDs say EMLINK.
inline bool isLinkRefusal(int err) { return err == ELOOP || err == EMLINK; }

// What one look at the name of a symbolic link found.
struct LinkLook {
  uid_t owner = 0;
  // Where the link points; nothing when it could not be read, or when the
  // name stopped being that link while it was read.
  std::optional<std::string> target;
};

// Looks at the name `name` in the directory open at dir without following
// it; nothing when it is no symbolic link. Where the system gives a
// descriptor of the link itself, its owner and its target come through that
// one descriptor, so the target read is that of the very link whose owner
// was seen. Elsewhere the name is looked at before and after its target is
// read, and the target counts only when the name stayed the same link with
// the same owner.
inline std::optional<LinkLook> lookAtLink(int dir, const char* name) {
  struct stat st {};
  std::string target(size_t(PATH_MAX), '\0');
#ifdef O_PATH
  const int fd = ::openat(dir, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  if (::fstat(fd, &st) != 0 || !S_ISLNK(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  const ssize_t n = ::readlinkat(fd, "", target.data(), target.size());
  ::close(fd);
  const bool same = true;
#else
  if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISLNK(st.st_mode)) {
    return std::nullopt;
  }
  const ssize_t n = ::readlinkat(dir, name, target.data(), target.size());
  struct stat after {};
  const bool same = ::fstatat(dir, name, &after, AT_SYMLINK_NOFOLLOW) == 0 &&
                    after.st_ino == st.st_ino && after.st_dev == st.st_dev &&
                    after.st_uid == st.st_uid;
#endif
  LinkLook look;
  look.owner = st.st_uid;
  if (same && n > 0 && size_t(n) < target.size()) {
    target.resize(size_t(n));
    look.target = std::move(target);
  }
  return look;
}

// What a directory entry says of its file before anyone looks at the file.
enum class EntryType {
  Regular,     // a regular file
  NeedsALook,  // a symbolic link, or a type the entry does not tell
  Other,       // a directory, FIFO, device or socket
};

// The type of the file that entry names, as far as the entry tells it: a
// system whose entries carry no type always needs a look.
inline EntryType entryType([[maybe_unused]] const dirent& entry) {
#ifdef _DIRENT_HAVE_D_TYPE
  if (entry.d_type == DT_REG) return EntryType::Regular;
  if (entry.d_type == DT_LNK || entry.d_type == DT_UNKNOWN) {
    return EntryType::NeedsALook;
  }
  return EntryType::Other;
#else
  return EntryType::NeedsALook;
#endif
}

}  // namespace arklet::platform
