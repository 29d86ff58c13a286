// Interface to the operating system: files, directory search, standard output
// and the terminal. Abstract so that tests can put a fault where the real
// system cannot make one; the real implementation is PosixHost.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace arklet {

// An open file addressed by byte offsets. Failures throw RunFailure.
class File {
 public:
  explicit File(std::string path) : path_(std::move(path)) {}
  virtual ~File() = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // The path the file was opened by.
  const std::string& path() const { return path_; }
  // Reads up to n bytes at offset into buffer; returns how many were read,
  // fewer than n (0 included) only at the end of the file.
  virtual size_t readAt(uint64_t offset, char* buffer, size_t n) = 0;
  // The file's length in bytes.
  virtual uint64_t size() = 0;
  // Writes all of bytes at offset.
  virtual void writeAt(uint64_t offset, std::string_view bytes) = 0;
  // Makes what was written durable before the file takes another's place.
  virtual void sync() = 0;
  // Clean-up on the way out: these never throw and say whether they worked;
  // readAtQuietly returns what it read, or nothing on a failure.
  virtual std::optional<size_t> readAtQuietly(uint64_t offset, char* buffer,
                                              size_t n) noexcept = 0;
  virtual bool truncateQuietly(uint64_t length) noexcept = 0;
  virtual bool writeAtQuietly(uint64_t offset,
                              std::string_view bytes) noexcept = 0;
  // Waits until no other process holds the file, then holds it while it is
  // open; false when the file cannot be locked.
  virtual bool lockQuietly() noexcept { return false; }

 private:
  std::string path_;
};

// Held while a run works on a netmail directory; released when destroyed.
class DirectoryLock {
 public:
  virtual ~DirectoryLock() = default;
};

class Host {
 public:
  Host() = default;
  virtual ~Host() = default;
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // Opens an existing file for reading. Returns nullptr when its directory
  // exists but holds no such file; throws for every other failure (76 for a
  // missing directory, 75 for a directory).
  virtual std::unique_ptr<File> openForReading(const std::string& path) = 0;
  // Opens a file for reading and writing without changing its content,
  // creating it empty when missing. A read-only file fails with 75.
  virtual std::unique_ptr<File> openForWriting(const std::string& path) = 0;
  // The same for a file of the program's own whose failure must not end the
  // run; nullptr when it cannot be opened.
  virtual std::unique_ptr<File> openForWritingQuietly(
      const std::string& path) noexcept = 0;
  // Creates the file empty when it is missing; an existing file, a read-only
  // one included, is left as it is.
  virtual void ensureFileExists(const std::string& path) = 0;
  // Removes the file; 53 when it is missing, 75 when it is read-only.
  virtual void deleteFile(const std::string& path) = 0;
  // Creates a new, empty file in dir whose name is stem followed by a few
  // characters that make it unique; the returned file's path names it.
  virtual std::unique_ptr<File> createTemporary(const std::string& dir,
                                                const std::string& stem) = 0;
  // Puts the file at `from` in the place of `to` in one step; `from` takes
  // the permission bits of the file it replaces.
  virtual void replaceFile(const std::string& from, const std::string& to) = 0;
  // The same on the way out of a failed run; never throws.
  virtual bool replaceFileQuietly(const std::string& from,
                                  const std::string& to) noexcept = 0;
  // Removes a file on the way out of a failed run; never throws.
  virtual bool removeQuietly(const std::string& path) noexcept = 0;

  // Names of the regular files of dir (links followed) that do not begin
  // with "."; empty when there is no such directory, a failure (70 for one
  // that may not be searched) when it cannot be read. dir is "" for the
  // current directory or ends in "/".
  virtual std::vector<std::string> listFiles(const std::string& dir) = 0;
  // Whether path still names the open file, which a run keeps open from one
  // use to the next only while nobody has moved or replaced it.
  virtual bool namesFile(const std::string& path, File& file) noexcept = 0;
  // Waits until no other run holds dir, then holds it until the lock is
  // destroyed; nullptr when dir cannot be locked (a missing directory).
  virtual std::unique_ptr<DirectoryLock> lockDirectory(
      const std::string& dir) noexcept = 0;
  // The entry of dir that name stands for: name itself when there is such an
  // entry, else an entry equal to it without regard to a-z case, else name.
  virtual std::string resolveName(const std::string& dir,
                                  const std::string& name) = 0;

  // Whether standard output is a terminal.
  virtual bool standardOutputIsTerminal() = 0;
  // Whether standard output is the controlling terminal itself.
  virtual bool standardOutputIsConsole() = 0;
  // Whether the terminal shows UTF-8.
  virtual bool terminalIsUtf8() = 0;
  // Writes all of bytes to standard output; returns 0 or the errno of the
  // failure, so that the fatal-error exit can write without a second failure.
  virtual int writeStandardOutput(std::string_view bytes) noexcept = 0;
  // Opens the controlling terminal for writing; false when there is none.
  virtual bool openConsole() noexcept = 0;
  // Writes all of bytes to the controlling terminal; returns 0 or errno.
  virtual int writeConsole(std::string_view bytes) noexcept = 0;
  virtual void closeConsole() noexcept = 0;
  virtual void writeStandardError(std::string_view bytes) noexcept = 0;
};

}  // namespace arklet
