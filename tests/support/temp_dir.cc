/*
 * Gives a test a fresh directory that is deleted, with all its content, when the object goes.
 * Members take paths relative to it and resolve them through file(). Setup, reads and writes throw
 * on failure so that a test stops there, while the cleanup ignores errors.
 */
#include "support/temp_dir.h"

#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace arklet::testing {
namespace fs = std::filesystem;

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // An unset or empty TMPDIR means /tmp.
  std::string pattern = base != nullptr && *base != '\0' ? base : "/tmp";
  while (pattern.size() > 1 && pattern.back() == '/') pattern.pop_back();
  pattern += "/arklet-test-XXXXXX";
  // mkdtemp writes the name it chose over the X's, so it gets a writable, terminated copy.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) {
    throw std::runtime_error("cannot create a temporary directory from " +
                             pattern + ": " + std::strerror(errno));
  }
  // Absolute, so that a test which changes the working directory still
  // names the same files.
  path_ = fs::absolute(buffer.data()).string();
}

TempDir::~TempDir() {
  // Errors are collected here because an exception leaving a destructor would end the whole test
  // process.
  std::error_code ignored;
  // Tests make entries read-only to provoke failures; a directory without
  // write or search permission would otherwise keep its content, and its own
  // removal, from happening.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  // The iterator enters a directory only on the increment after visiting it, so the permissions
  // added in the body come in time to open it.
  for (auto it = fs::recursive_directory_iterator(path_, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    // Changing permissions follows links, and could alter a target outside this directory.
    if (it->is_symlink(ignored)) continue;
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add,
                    ignored);
  }
  fs::remove_all(path_, ignored);
}

std::string TempDir::file(std::string_view relativePath) const {
  return path_ + "/" + std::string(relativePath);
}

void TempDir::write(std::string_view relativePath,
                    std::string_view bytes) const {
  const fs::path target = file(relativePath);
  // Writing "netmail/7.MSG" makes netmail first; a directory already there is no error.
  fs::create_directories(target.parent_path());
  // Binary mode keeps line ends and NULs as given, and an existing file is replaced.
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  if (!out) {
    throw std::runtime_error("cannot create " + target.string() + ": " +
                             std::strerror(errno));
  }
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the last bytes, so the check must come after it to notice a disk that filled
  // up.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + target.string());
}

std::string TempDir::read(std::string_view relativePath) const {
  const std::string target = file(relativePath);
  std::ifstream in(target, std::ios::binary);
  if (!in) {
    throw std::runtime_error("cannot open " + target + ": " +
                             std::strerror(errno));
  }
  std::ostringstream content;
  // An empty file sets the fail bit of content, not of in, and so reads as an empty string.
  content << in.rdbuf();
  if (in.bad()) throw std::runtime_error("cannot read " + target);
  return std::move(content).str();
}

bool TempDir::exists(std::string_view relativePath) const {
  std::error_code ignored;
  // The status is that of a link itself, so a dangling link exists too.
  return fs::exists(fs::symlink_status(file(relativePath), ignored));
}

void TempDir::mkdir(std::string_view relativePath) const {
  fs::create_directories(file(relativePath));
}

std::vector<std::string> entriesOf(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory order is unspecified. Sorting makes lists comparable, by bytes and not by number:
  // "10.MSG" comes before "2.MSG".
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace arklet::testing
