// The directory search of the PosixHost: listing a directory's files and
// finding a name in it without regard to case.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "host/errno_map.h"
#include "host/platform.h"
#include "host/posix_host.h"
#include "host/trusted_open.h"

namespace arklet {

namespace {

char foldCase(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (foldCase(a[i]) != foldCase(b[i])) return false;
  }
  return true;
}

// Calls visit(entry, fd) for each entry of the directory open at dir, read
// through a descriptor fd of its own, until visit returns false. Returns
// false, with errno set, when the directory cannot be read.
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

// Returns whether the link name in dir leads, by the link rule, to a
// regular file: a link that a message file would be opened through.
bool leadsToRegularFile(int dir, const char* name) {
  const Opening opening = openTrusted(dir, name, O_RDONLY);
  if (opening.found != Found::Opened) return false;
  struct stat st {};
  const bool regular = ::fstat(opening.fd, &st) == 0 && S_ISREG(st.st_mode);
  ::close(opening.fd);
  return regular;
}

// Returns whether the entry name of the directory open at dir is a regular
// file, or a link that leads to one.
bool namesARegularFile(int dir, const dirent& entry) {
  switch (platform::entryType(entry)) {
    case platform::EntryType::Regular:
      return true;
    case platform::EntryType::Other:
      return false;
    case platform::EntryType::NeedsALook:
      break;
  }
  struct stat st {};
  if (::fstatat(dir, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return false;
  }
  return S_ISREG(st.st_mode) ||
         (S_ISLNK(st.st_mode) && leadsToRegularFile(dir, entry.d_name));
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
        if (entry.d_name[0] != '.' && namesARegularFile(at, entry)) {
          names.emplace_back(entry.d_name);
        }
        return true;
      });
  if (!read) {
    throwSystemFailure(errno, FileOperation::Read, "cannot search", where);
  }
  return names;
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

}  // namespace arklet
