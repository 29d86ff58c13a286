// A scratch directory for one test, removed with everything in it when the
// test ends.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace arklet::testing {

class TempDir {
 public:
  // Creates a new, empty directory under $TMPDIR (or /tmp); throws
  // std::runtime_error when it cannot.
  TempDir();
  // Removes the directory and its content, read-only entries included.
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The directory's absolute path, without a trailing slash.
  const std::string& path() const { return path_; }
  // The full path of relativePath inside the directory; nothing is created.
  std::string file(std::string_view relativePath) const;
  // Replaces the file's content with bytes, creating missing parent
  // directories; throws std::runtime_error on failure.
  void write(std::string_view relativePath, std::string_view bytes) const;
  // The file's whole content; throws std::runtime_error when it cannot be
  // read.
  std::string read(std::string_view relativePath) const;
  // Whether anything (file, directory or dangling link) has that name.
  bool exists(std::string_view relativePath) const;
  // Creates the directory and any missing parents.
  void mkdir(std::string_view relativePath) const;

 private:
  std::string path_;
};

// The names in dir, sorted; "." and ".." left out.
std::vector<std::string> entriesOf(const std::string& dir);

// Makes dir the current directory, where EXCLUDE.AKL and NETMAIL.MSG live,
// for the lifetime of the object.
class InDirectory {
 public:
  explicit InDirectory(const std::string& dir)
      : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~InDirectory() { std::filesystem::current_path(previous_); }
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;

 private:
  std::filesystem::path previous_;
};

}  // namespace arklet::testing
