// Small pieces that every POSIX part of the host uses: a descriptor that
// closes itself, the two parts of a path, and how the system's own records
// of users and files become the host's.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "host/host.h"

namespace arklet {

// Owns a descriptor and closes it when destroyed; -1 holds none.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int get() const { return fd_; }
  // Returns the descriptor and gives up owning it.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the descriptor held and owns fd instead.
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// The two parts of a path, both within the path's own text: a path is split
// for every file a run opens, and neither part needs a copy. The name ends
// where the path does, so it goes to the system as it is.
struct SplitPath {
  std::string_view dir;  // "" or ending in "/"
  const char* name;      // no "/"
};

// Splits path at its last "/". REQUIRES: path outlives the result.
SplitPath splitPath(const std::string& path);

// Whether links and notes of owner are believed without a second look: it
// is root or the user running the program.
bool trustedOwner(uid_t owner);

// What st says of a file, its size only for a regular file.
FileStatus statusOf(const struct stat& st);

// Returns the name of the user uid, or its number when it has none.
std::string userName(uid_t uid);

// Returns dir as the user knows it: dir itself, or for "" the full name of
// the current directory ("." when that cannot be had).
std::string shownDirectory(std::string_view dir);

}  // namespace arklet
