#include "host/posix_support.h"

#include <pwd.h>

#include <climits>
#include <cstring>

#include "host/platform.h"

namespace arklet {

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
                    .group = uint32_t(st.st_gid),
                    .modified = platform::modificationTime(st)};
}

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

std::string shownDirectory(std::string_view dir) {
  if (!dir.empty()) return std::string(dir);
  std::string cwd(size_t(PATH_MAX), '\0');
  if (::getcwd(cwd.data(), cwd.size()) == nullptr) return ".";
  cwd.resize(std::strlen(cwd.c_str()));
  return cwd;
}

}  // namespace arklet
