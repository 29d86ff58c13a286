// The directory search of the PosixHost: listing a directory's files and
// finding a name in it without regard to case.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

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

// Appends each entry of the directory open at dir to names and what it
// tells of its type to types, read through a descriptor of its own, in the
// order the system lists them. Returns false, with errno set, when the
// directory cannot be read.
bool readEntries(int dir, NameList& names,
                 std::vector<platform::EntryType>& types) {
  const int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  DIR* d = ::fdopendir(fd);
  if (d == nullptr) {
    const int err = errno;
    ::close(fd);
    errno = err;
    return false;
  }
  // From here on fd is the stream's own descriptor, closed with it.
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(d);
    if (entry == nullptr) {
      const int err = errno;
      ::closedir(d);
      errno = err;
      return err == 0;
    }
    names.add(entry->d_name);
    types.push_back(platform::entryType(*entry));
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

// Returns whether the entry name of the directory open at dir, whose entry
// tells type, is a regular file, or a link that leads to one.
bool namesARegularFile(int dir, const char* name, platform::EntryType type) {
  switch (type) {
    case platform::EntryType::Regular:
      return true;
    case platform::EntryType::Other:
      return false;
    case platform::EntryType::NeedsALook:
      break;
  }
  struct stat st {};
  if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  return S_ISREG(st.st_mode) ||
         (S_ISLNK(st.st_mode) && leadsToRegularFile(dir, name));
}

}  // namespace

PosixHost::Listing* PosixHost::listingOf(std::string_view dir, int fd) {
  for (Listing& listing : listings_) {
    if (listing.dir == dir) return &listing;
  }
  Listing listing{std::string(dir), {}, {}};
  if (!readEntries(fd, listing.names, listing.types)) return nullptr;
  listings_.push_back(std::move(listing));
  return &listings_.back();
}

NameList PosixHost::listFiles(const std::string& dir) {
  const std::string where = dir.empty() ? "." : dir;
  const int fd = directory(dir);
  if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) return {};
  // A directory that is there but may not be searched is no empty
  // directory: taken for one, it would empty the ledger.
  Listing* listing = fd >= 0 ? listingOf(dir, fd) : nullptr;
  if (listing == nullptr) {
    throwSystemFailure(errno, FileOperation::Read, "cannot search", where);
  }
  // The scan ends the set-up: a name resolved later, as when the archive
  // is opened anew after a move, reads its directory again. So the
  // reading's names become the files' names where they lie.
  NameList names = std::move(listing->names);
  const std::vector<platform::EntryType> types = std::move(listing->types);
  listings_.clear();
  // The type each entry told is looked at now, and a link followed now.
  names.keepIf([fd, &types](size_t i, std::string_view name) {
    return name[0] != '.' && namesARegularFile(fd, name.data(), types[i]);
  });
  return names;
}

std::string PosixHost::resolveName(const std::string& dir,
                                   const std::string& name) {
  const int fd = directory(dir);
  if (fd < 0) return name;
  struct stat st {};
  if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return name;
  const Listing* listing = listingOf(dir, fd);
  if (listing == nullptr) return name;
  for (size_t i = 0; i < listing->names.size(); ++i) {
    if (equalIgnoringCase(listing->names[i], name)) {
      return std::string(listing->names[i]);
    }
  }
  return name;
}

}  // namespace arklet
