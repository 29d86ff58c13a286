// Interface to the operating system: files, directory search, locks,
// standard output and the terminal. Abstract so that tests can put a fault
// where the real system cannot make one; the real implementation is
// PosixHost.
//
// The netmail directory usually belongs to the mailer, another user than the
// one running the program, and the current directory may too. Every file is
// therefore opened by one rule:
// - a symbolic link is followed only when it is owned by the user running
//   the program or by root; another user's link counts as no file for a
//   message and as a failure (75) for the program's own files;
// - what is opened must be a regular file, and opening never waits: no FIFO,
//   device or socket is read or written;
// - a file is created only where no name stands, never through a link;
//   one that a run as root creates in a directory of another user's takes
//   that directory's owner and group before anything is written, so that
//   the owner's own runs can go on using it; not in a sticky directory,
//   where the owner's journal is not believed and root's must stay root's;
// - every check and change after opening goes through the open file, not
//   through its name again, and each directory is looked up once per run.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace arklet {

// What the system says of an open file or directory.
struct FileStatus {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  uint32_t mode = 0;  // permission bits, set-id and sticky bits included
  uint32_t owner = 0;
  uint32_t group = 0;

  // Whether both describe the same file.
  bool sameFileAs(const FileStatus& other) const {
    return device == other.device && inode == other.inode;
  }
};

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
  // The file's identity, length, permission bits and owner.
  virtual FileStatus status() = 0;
  // Writes all of bytes at offset.
  virtual void writeAt(uint64_t offset, std::string_view bytes) = 0;
  // Makes what was written durable.
  virtual void sync() = 0;
  // Raises the failure that opening the file for writing met: 75 for a
  // read-only file, 70 when the system refused. Nothing for a file that is
  // open for writing.
  virtual void requireWritable() = 0;
  // Gives the file the permission bits of other, without the set-user-id,
  // set-group-id and sticky bits, and for a run as root also its owner and
  // group; false, with errno set, when the system refused.
  virtual bool takePermissionsOf(const FileStatus& other) noexcept = 0;
  // Clean-up on the way out: these never throw and say whether they worked;
  // readAtQuietly returns what it read, or nothing on a failure.
  virtual std::optional<size_t> readAtQuietly(uint64_t offset, char* buffer,
                                              size_t n) noexcept = 0;
  virtual bool truncateQuietly(uint64_t length) noexcept = 0;
  virtual bool writeAtQuietly(uint64_t offset,
                              std::string_view bytes) noexcept = 0;
  // Writes as much of bytes at offset as the system takes and returns how
  // much that was; errno tells why when it is not all.
  virtual size_t writeSomeQuietly(uint64_t offset,
                                  std::string_view bytes) noexcept = 0;
  virtual bool syncQuietly() noexcept = 0;

 protected:
  // The path's text, for a file that is being closed and keeps it for the
  // next one it opens; path() is empty afterwards.
  std::string takePath() noexcept { return std::move(path_); }

 private:
  std::string path_;
};

// Held while a run works in its directories; released when destroyed.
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

  // Opens a message file for reading. nullptr when there is no such file,
  // or only another user's link or something other than a regular file;
  // 76 when its directory is gone; a DamagedMessage when the file itself
  // is refused (its permissions, a fault of the medium), on opening or on
  // a read; other failures by their system error.
  virtual std::unique_ptr<File> openForReading(const std::string& path) = 0;
  // Opens one of the program's lists for reading, and for writing too when
  // the system allows it (requireWritable() tells); creates it empty when
  // it is missing. 76 for a missing directory; 75 for another user's link,
  // a link to a missing file or anything but a regular file.
  virtual std::unique_ptr<File> openOrCreate(const std::string& path) = 0;
  // Opens a file for reading and writing without changing its content,
  // creating it empty when missing; fails as openOrCreate does, and with 75
  // for a read-only file.
  virtual std::unique_ptr<File> openForWriting(const std::string& path) = 0;
  // Opens a file of the program's own as openOrCreate does, but only when
  // it is there; nullptr when it is not.
  virtual std::unique_ptr<File> openIfExists(const std::string& path) = 0;
  // Creates a file of the program's own that no other program makes, empty
  // and readable by its owner only; a file left at that name by a run that
  // was killed is removed first. Only under the lock of its directory.
  virtual std::unique_ptr<File> createAnew(const std::string& path) = 0;
  // Removes the file at path, which file is open on; 75 when it is
  // read-only.
  virtual void deleteFile(const std::string& path, File& file) = 0;
  // Puts the file at `from` in the place of `to` in one step, then makes the
  // change of the directory durable.
  virtual void replaceFile(const std::string& from, const std::string& to) = 0;
  // The same on the way out of a failed run; never throws.
  virtual bool replaceFileQuietly(const std::string& from,
                                  const std::string& to) noexcept = 0;
  // Removes a file of the program's own; never throws.
  virtual bool removeQuietly(const std::string& path) noexcept = 0;

  // Names of the regular files of dir that do not begin with "." (links
  // followed by the rule above); empty when there is no such directory, a
  // failure (70 for one that may not be searched) when it cannot be read.
  // dir is "" for the current directory or ends in "/".
  virtual std::vector<std::string> listFiles(const std::string& dir) = 0;
  // The identity of the netmail directory dir, as for listFiles; 76, named
  // as a netmail directory not found, when there is no such directory.
  virtual FileStatus directoryStatus(const std::string& dir) = 0;
  // What path names now, nothing when it names nothing: a run keeps a file
  // open from one use to the next only while its name still names it.
  virtual std::optional<FileStatus> namedStatus(
      const std::string& path) noexcept = 0;
  // Whether the notes of file, which lies in directory, are believed: it
  // belongs to the user running the program, to root, or to the directory's
  // owner, who could replace any file there anyway; the last not where the
  // directory's sticky bit lets other users keep their files. Links are
  // followed by the narrower rule above.
  virtual bool trustsOwnerOf(const FileStatus& file,
                             const FileStatus& directory) = 0;
  // Waits until no other process holds any of dirs, then holds them until
  // the lock is destroyed. A directory that cannot be opened is passed over,
  // one named twice is locked once. 70 when one of them is still held by
  // another after wait.
  virtual std::unique_ptr<DirectoryLock> lockDirectories(
      const std::vector<std::string>& dirs, std::chrono::milliseconds wait) = 0;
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
