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
// - a file is created only where no name stands, never through a link,
//   and readable and writable by its owner only, as private netmail must
//   be; a file that is there keeps its mode;
// - a file that a run as root creates in a directory of another user's
//   takes that directory's owner and group before anything is written, so
//   that the owner's own runs can go on using it; not in a sticky
//   directory, where the owner's journal is not believed and root's must
//   stay root's;
// - a file of the program's own has one name only; a message with a second
//   name counts only when its owner owns the directory too;
// - every check and change after opening goes through the open file, not
//   through its name again, and each directory is looked up once per run.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/file.h"
#include "host/name_list.h"

namespace arklet {

// Held while a run works in its directories; released when destroyed.
class DirectoryLock {
 public:
  virtual ~DirectoryLock() = default;
};

// The operating system as a run sees it. A call that is not noexcept throws
// RunFailure when it fails, with the error numbers named below. A directory
// is named "" for the current one, or by a path that ends in "/".
class Host {
 public:
  Host() = default;
  virtual ~Host() = default;
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // Opens a message file for reading. Returns nullptr when there is no such
  // file, or only another user's link or something other than a regular
  // file. Throws 76 when its directory is gone; a DamagedMessage when the
  // file itself is refused (its permissions, a fault of the medium), on
  // opening or on a read, or is another user's file with a second name;
  // other failures by their system error.
  virtual std::unique_ptr<File> openForReading(const std::string& path) = 0;
  // Opens one of the program's lists for reading, and for writing too when
  // the system allows it (requireWritable() tells); creates it empty and
  // for its owner only when it is missing. Throws 76 for a missing
  // directory; 75 for another user's link, a link to a missing file or
  // anything but a regular file.
  virtual std::unique_ptr<File> openOrCreate(const std::string& path) = 0;
  // Opens a file for reading and writing without changing its content or
  // its mode, creating it empty and for its owner only when missing. Throws
  // what openOrCreate throws, and 75 for a read-only file.
  virtual std::unique_ptr<File> openForWriting(const std::string& path) = 0;
  // Opens a file of the program's own that is there, by the rule of
  // openOrCreate; returns nullptr when it is not there.
  virtual std::unique_ptr<File> openIfExists(const std::string& path) = 0;
  // Creates a file of the program's own that no other program makes, empty
  // and readable by its owner only; removes first a file left at that name
  // by a run that was killed. REQUIRES: the lock of its directory.
  virtual std::unique_ptr<File> createAnew(const std::string& path) = 0;
  // Removes the file at path, which file is open on; throws 75 when it is
  // read-only.
  virtual void deleteFile(const std::string& path, File& file) = 0;
  // Puts the file at `from` in the place of `to` in one step, then makes the
  // change of the directory durable.
  virtual void replaceFile(const std::string& from, const std::string& to) = 0;
  // Puts the file at `from` in the place of `to` and makes the change of the
  // directory durable, on the way out of a failed run; returns false, with
  // errno set, when either step fails. Never throws.
  virtual bool replaceFileQuietly(const std::string& from,
                                  const std::string& to) noexcept = 0;
  // Makes the names in dir ("" for the current directory, or ending in "/")
  // durable, so that a file created there survives a power loss. Throws
  // when the sync fails.
  virtual void syncDirectory(const std::string& dir) = 0;
  // Removes a file of the program's own; returns false when it could not.
  virtual bool removeQuietly(const std::string& path) noexcept = 0;

  // Returns the names of the regular files of dir that do not begin with
  // "." (links followed by the rule above); none when there is no such
  // directory. Takes them from the reading of dir that resolveName made
  // since the last listFiles, if any, so that a run reads each directory
  // once; afterwards resolveName reads anew. Throws when it cannot be read
  // (70 for one that may not be searched).
  virtual NameList listFiles(const std::string& dir) = 0;
  // Returns what the system's clock says now, as a file's modification time
  // is told; the latest moment there is when the clock cannot be read, so
  // that no file seems modified later than now.
  virtual FileTime clockTime() noexcept = 0;
  // Returns the identity of the netmail directory dir; throws 76, named as
  // a netmail directory not found, when there is no such directory.
  virtual FileStatus directoryStatus(const std::string& dir) = 0;
  // Returns what path names now, nothing when it names nothing: a run keeps
  // a file open from one use to the next only while its name still names
  // it.
  virtual std::optional<FileStatus> namedStatus(
      const std::string& path) noexcept = 0;
  // Returns whether the notes of file, which lies in directory, are
  // believed: it belongs to the user running the program, to root, or to
  // the directory's owner, who could replace any file there anyway; the
  // last not where the directory's sticky bit lets other users keep their
  // files. Links are followed by the narrower rule above.
  virtual bool trustsOwnerOf(const FileStatus& file,
                             const FileStatus& directory) = 0;
  // Waits until no other process holds any of dirs, then holds them until
  // the returned lock is destroyed. Passes over a directory that cannot be
  // opened and locks one named twice once. Throws 70 when one of them is
  // still held by another after wait. Returns nullptr, holding none of
  // them, when a stop is requested while it waits.
  virtual std::unique_ptr<DirectoryLock> lockDirectories(
      const std::vector<std::string>& dirs, std::chrono::milliseconds wait) = 0;
  // Returns the entry of dir that name stands for: name itself when there
  // is such an entry, else an entry equal to it without regard to a-z case,
  // else name. The entries come from one reading of dir, kept until the
  // next listFiles: an entry added after it waits for the next run, as one
  // added after the scan does.
  virtual std::string resolveName(const std::string& dir,
                                  const std::string& name) = 0;

  // Returns whether standard output is a terminal.
  virtual bool standardOutputIsTerminal() = 0;
  // Returns whether standard output is the controlling terminal itself.
  virtual bool standardOutputIsConsole() = 0;
  // Returns whether the terminal shows UTF-8.
  virtual bool terminalIsUtf8() = 0;
  // Writes all of bytes to standard output; returns 0 or the errno of the
  // failure, so that the fatal-error exit can write without a second
  // failure.
  virtual int writeStandardOutput(std::string_view bytes) noexcept = 0;
  // Opens the controlling terminal for writing; returns false when there is
  // none.
  virtual bool openConsole() noexcept = 0;
  // Writes all of bytes to the controlling terminal; returns 0 or the errno
  // of the failure.
  virtual int writeConsole(std::string_view bytes) noexcept = 0;
  // Closes the controlling terminal, if it is open.
  virtual void closeConsole() noexcept = 0;
  // Writes bytes to standard error as far as it takes them.
  virtual void writeStandardError(std::string_view bytes) noexcept = 0;

  // Returns the number of the signal that asked the run to stop (SIGTERM,
  // SIGINT or SIGHUP), or 0 while none has.
  virtual int stopRequested() noexcept = 0;
};

}  // namespace arklet
