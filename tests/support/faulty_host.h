// A host that behaves as the real one but for faults that a test sets up:
// a disk that fills after so many bytes written to a file, a read or a
// sync that fails, a file that another program changes while it is read, a
// clock that says what the test wants, a file system renumbered since an
// earlier run. Everything else goes to the real
// files of a temporary directory.
#pragma once

#include <cerrno>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/posix_host.h"

namespace arklet::testing {

class FaultyHost : public PosixHost {
 public:
  // Writes to files whose path holds pathSuffix fail with err once
  // allowedBytes bytes have been written to them in all (a write that would
  // pass the limit writes the bytes up to it first, as a filling disk does).
  void failWritesAfter(std::string pathSuffix, uint64_t allowedBytes,
                       int err = ENOSPC);
  // Reads from files whose path holds pathSuffix fail with err.
  void failReads(std::string pathSuffix, int err = EIO);
  // Syncs of files whose path ends with pathSuffix fail with err: the
  // archive's, not its journal's beside it.
  void failSyncs(std::string pathSuffix, int err = EIO);
  // Replacing a file by one whose path holds pathSuffix renames it, then
  // fails with err, as the sync of a directory that cannot be written does.
  void failDirectorySyncs(std::string pathSuffix, int err = EIO);
  // Writes to standard output fail with err.
  void failStandardOutput(int err = EPIPE) { outputError_ = err; }
  // Once, after the first read of a file whose path holds pathSuffix, calls
  // change with that path, as another program writing the file would.
  void changeAfterFirstRead(std::string pathSuffix,
                            std::function<void(const std::string&)> change);
  // From here on, notes each read of a file whose path holds pathSuffix as
  // its offset and the bytes asked for ("0 190") in reads().
  void noteReads(std::string pathSuffix) { readLog_.suffix = pathSuffix; }
  const std::vector<std::string>& reads() const { return readLog_.notes; }
  // From here on, notes each sync of a file ("sync PATH"), each
  // replacement of one ("rename FROM TO") and each sync of a directory
  // ("sync directory DIR") in operations(), in the order they are asked for.
  void recordOperations() { recording_ = true; }
  const std::vector<std::string>& operations() const { return operations_; }
  // The statuses of directory dir ("" the current one) and of the files in
  // it report a device number greater by added, as after the system found
  // its disks in another order at boot; calls for several directories add
  // up where they name the same one.
  void renumberDevice(std::string dir, uint64_t added);
  // The clock says now from here on.
  void setClock(FileTime now) { clock_ = now; }

  FileTime clockTime() noexcept override {
    return clock_ ? *clock_ : PosixHost::clockTime();
  }

  std::unique_ptr<File> openForReading(const std::string& path) override;
  std::unique_ptr<File> openOrCreate(const std::string& path) override;
  std::unique_ptr<File> openForWriting(const std::string& path) override;
  std::unique_ptr<File> openIfExists(const std::string& path) override;
  std::unique_ptr<File> createAnew(const std::string& path) override;
  FileStatus directoryStatus(const std::string& dir) override;
  std::optional<FileStatus> namedStatus(
      const std::string& path) noexcept override;
  bool replaceFileQuietly(const std::string& from,
                          const std::string& to) noexcept override;
  int writeStandardOutput(std::string_view bytes) noexcept override;
  bool syncDirectoryQuietly(std::string_view dir) noexcept override;

  // What went to standard output and standard error.
  const std::string& output() const { return output_; }
  const std::string& errors() const { return errors_; }
  void writeStandardError(std::string_view bytes) noexcept override {
    errors_.append(bytes);
  }
  // No terminal: tests see every report line in output().
  bool standardOutputIsTerminal() override { return false; }
  bool standardOutputIsConsole() override { return false; }
  bool openConsole() noexcept override { return false; }

  struct Fault {
    std::string suffix;
    uint64_t allowed = 0;
    uint64_t written = 0;
    int err = 0;
  };
  struct Change {
    std::string suffix;
    std::function<void(const std::string&)> change;
    bool done = false;
  };
  struct ReadLog {
    std::string suffix;
    std::vector<std::string> notes;
  };
  struct Renumbering {
    std::string dir;  // without a trailing slash
    uint64_t added = 0;
  };

 private:
  // Returns file, or a file of its own around it when a fault names it.
  std::unique_ptr<File> wrap(std::unique_ptr<File> file);
  // Returns what the renumberings add to the device of the directory dir.
  uint64_t deviceAddedTo(std::string dir) const;
  // Returns what the renumberings add to the device of the file at path.
  uint64_t deviceAddedToFile(const std::string& path) const;

  Fault writeFault_;
  Fault readFault_;
  Fault syncFault_;
  Fault directorySyncFault_;
  Change change_;
  ReadLog readLog_;
  bool recording_ = false;
  std::vector<std::string> operations_;
  std::vector<Renumbering> renumberings_;
  std::optional<FileTime> clock_;
  int outputError_ = 0;
  std::string output_;
  std::string errors_;
};

}  // namespace arklet::testing
