#include "host/posix_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <string_view>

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
  // The program is linked whole, without the system's name services: the
  // user database file answers, and a user it does not hold is shown by
  // number. Only a failure's remedy names a user.
  const int fd = ::open("/etc/passwd", O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::to_string(uid);
  std::string users;
  constexpr size_t kMostBytes = size_t{4} * 1024 * 1024;
  std::array<char, 16384> chunk{};
  for (ssize_t got = 0; users.size() < kMostBytes &&
                        (got = ::read(fd, chunk.data(), chunk.size())) > 0;) {
    users.append(chunk.data(), size_t(got));
  }
  ::close(fd);
  // name:password:uid:...
  std::string wanted = std::to_string(uid);
  std::string_view rest = users;
  while (!rest.empty()) {
    const size_t end = std::min(rest.find('\n'), rest.size());
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    const size_t nameEnd = line.find(':');
    if (nameEnd == 0 || nameEnd == std::string_view::npos) continue;
    const size_t idStart = line.find(':', nameEnd + 1);
    if (idStart == std::string_view::npos) continue;
    const std::string_view id = line.substr(idStart + 1);
    if (id.substr(0, id.find(':')) == wanted) {
      return std::string(line.substr(0, nameEnd));
    }
  }
  return wanted;
}

std::string shownDirectory(std::string_view dir) {
  if (!dir.empty()) return std::string(dir);
  std::string cwd(size_t(PATH_MAX), '\0');
  if (::getcwd(cwd.data(), cwd.size()) == nullptr) return ".";
  cwd.resize(std::strlen(cwd.c_str()));
  return cwd;
}

}  // namespace arklet
