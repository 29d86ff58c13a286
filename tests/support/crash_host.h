// A host that notes every change a run makes to its files, with the bytes,
// in the order the run asks for them, so that a test can rebuild what a
// disk may hold after a power loss at any point of the run. It can also
// show files under the inode numbers another run's files had, so that a run
// over a rebuilt copy of the directories finds the files its journal names.
// Everything else goes to the real files; standard output counts as a
// terminal, so that each record goes out on its own, unless redirected.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/posix_host.h"

namespace arklet::testing {

// One change to the files, as the host was asked for it. Paths are as the
// run names them: "NAME" in the current directory, "DIR/NAME" in another.
struct FileChange {
  enum class Kind {
    Create,         // path: a new, empty file, inode
    Write,          // inode: bytes at offset
    Truncate,       // inode: cut or extended to offset bytes
    Rename,         // path takes the place of to
    Unlink,         // path removed
    Sync,           // inode: its data made durable
    SyncDirectory,  // path: a directory ("" or "DIR/"), its names durable
  };
  Kind kind;
  std::string path;
  std::string to;
  uint64_t inode = 0;
  uint64_t offset = 0;
  std::string bytes;
};

class CrashHost : public PosixHost {
 public:
  // The changes noted since the host was made.
  const std::vector<FileChange>& changes() const { return changes_; }
  // From here on, the file or directory whose inode is real shows inode
  // shown in its status.
  void showInodeAs(uint64_t real, uint64_t shown) { shownInode_[real] = shown; }

  std::unique_ptr<File> openForReading(const std::string& path) override;
  std::unique_ptr<File> openOrCreate(const std::string& path) override;
  std::unique_ptr<File> openForWriting(const std::string& path) override;
  std::unique_ptr<File> openIfExists(const std::string& path) override;
  std::unique_ptr<File> createAnew(const std::string& path) override;
  void deleteFile(const std::string& path, File& file) override;
  bool replaceFileQuietly(const std::string& from,
                          const std::string& to) noexcept override;
  bool removeQuietly(const std::string& path) noexcept override;
  FileStatus directoryStatus(const std::string& dir) override;
  std::optional<FileStatus> namedStatus(
      const std::string& path) noexcept override;
  bool syncDirectoryQuietly(std::string_view dir) noexcept override;

  const std::string& output() const { return output_; }
  int writeStandardOutput(std::string_view bytes) noexcept override {
    output_.append(bytes);
    return 0;
  }
  void writeStandardError(std::string_view bytes) noexcept override {
    errors_.append(bytes);
  }
  const std::string& errors() const { return errors_; }
  // Once messages files have been opened for reading, the run is asked to
  // stop, as by SIGTERM.
  void stopAfter(int messages) { stopAfter_ = messages; }
  int stopRequested() noexcept override {
    return stopAfter_ > 0 && opened_ >= stopAfter_ ? 15 : 0;
  }
  // Standard output counts as a file from here on: records are held and
  // leave a batch at a time.
  void redirectOutput() { terminal_ = false; }
  bool standardOutputIsTerminal() override { return terminal_; }
  bool standardOutputIsConsole() override { return false; }
  bool terminalIsUtf8() override { return false; }
  bool openConsole() noexcept override { return false; }

  // The inode the status of real shows.
  uint64_t shown(uint64_t real) const {
    const auto found = shownInode_.find(real);
    return found == shownInode_.end() ? real : found->second;
  }
  void note(FileChange change) { changes_.push_back(std::move(change)); }

 private:
  // Returns file around a file that notes its changes; notes its creation
  // when path named nothing before.
  std::unique_ptr<File> wrap(std::unique_ptr<File> file, bool existed);

  std::vector<FileChange> changes_;
  std::map<uint64_t, uint64_t> shownInode_;
  std::string output_;
  std::string errors_;
  bool terminal_ = true;
  int stopAfter_ = 0;
  int opened_ = 0;  // files opened for reading
};

}  // namespace arklet::testing
