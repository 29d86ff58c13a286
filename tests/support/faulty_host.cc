/*
 * Runs on the real files of PosixHost but injects failures, shifts device numbers and logs
 * operations as a test has set up. The open methods pass their file through wrap, which picks the
 * faults that match its path and gives a FaultyFile pointers to them. Those pointers lead into the
 * host, so the host must outlive its files, and files matching the same fault share its state.
 * What applies to a file is chosen when it is opened, so set-up has to come before the opening.
 */
#include "support/faulty_host.h"

#include <algorithm>
#include <cerrno>
#include <string>

namespace arklet::testing {

namespace {

// Matches part anywhere in the path, so "MSGDUPE.AKL" also names "netmail/MSGDUPE.AKL.new". An
// empty part, as in a fault not set, names nothing.
bool names(const std::string& path, const std::string& part) {
  return !part.empty() && path.find(part) != std::string::npos;
}

// The real file but for the faults of its host that name it.
class FaultyFile : public File {
 public:
  FaultyFile(std::unique_ptr<File> real, FaultyHost::Fault* writeFault,
             FaultyHost::Fault* readFault, FaultyHost::Fault* syncFault,
             FaultyHost::Change* change, std::vector<std::string>* operations,
             uint64_t deviceAdded, FaultyHost::ReadLog* readLog)
      : File(real->path(), real->kind(), real->writeRefusal()),
        real_(std::move(real)),
        operations_(operations),
        deviceAdded_(deviceAdded),
        writeFault_(writeFault),
        readFault_(readFault),
        syncFault_(syncFault),
        change_(change),
        readLog_(readLog) {}

  int tryReadAt(uint64_t offset, char* buffer, size_t n,
                size_t& got) noexcept override {
    got = 0;
    // Logged before the fault is looked at, so failing reads appear too; 190 bytes asked at offset
    // 512 give "512 190".
    if (readLog_ != nullptr) {
      readLog_->notes.push_back(std::to_string(offset) + " " +
                                std::to_string(n));
    }
    if (readFault_ != nullptr) return readFault_->err;
    const int err = real_->tryReadAt(offset, buffer, n, got);
    // The change comes after the real read, so the caller holds the earlier contents. Setting done
    // first keeps a read made inside the change from starting it again, and since done is shared,
    // the change runs once for all the files it names.
    if (change_ != nullptr && !change_->done) {
      change_->done = true;
      change_->change(path());
    }
    return err;
  }
  // A write that would pass the fault's limit writes the bytes up to it
  // first, as a filling disk does.
  int tryWriteAt(uint64_t offset, std::string_view bytes,
                 size_t& written) noexcept override {
    written = 0;
    if (writeFault_ == nullptr)
      return real_->tryWriteAt(offset, bytes, written);
    // With 100 bytes allowed and 90 written, a write of 30 has room for 10: those are written,
    // then the fault's error is returned. The inner min keeps the subtraction from wrapping below
    // zero.
    const uint64_t room = writeFault_->allowed -
                          std::min(writeFault_->allowed, writeFault_->written);
    const size_t now = size_t(std::min<uint64_t>(room, bytes.size()));
    if (now > 0) {
      const int err = real_->tryWriteAt(offset, bytes.substr(0, now), written);
      // Counted in the shared fault, so the limit spans all files it names and survives closing
      // and reopening.
      writeFault_->written += written;
      if (err != 0) return err;
    }
    // A write that exactly fills the room still succeeds, as does an empty one.
    return now < bytes.size() ? writeFault_->err : 0;
  }
  int tryTruncate(uint64_t length) noexcept override {
    return real_->tryTruncate(length);
  }
  int trySync() noexcept override {
    // Recorded before the fault applies, so a failed sync keeps its place in the order of
    // operations.
    if (operations_ != nullptr) operations_->push_back("sync " + path());
    if (syncFault_ != nullptr) return syncFault_->err;
    return real_->trySync();
  }
  int tryStatus(FileStatus& status) noexcept override {
    const int err = real_->tryStatus(status);
    status.device += deviceAdded_;
    return err;
  }
  int trySize(uint64_t& size) noexcept override { return real_->trySize(size); }
  FileStatus openedStatus() const noexcept override {
    FileStatus status = real_->openedStatus();
    status.device += deviceAdded_;
    return status;
  }
  int tryTakePermissionsOf(const FileStatus& other) noexcept override {
    return real_->tryTakePermissionsOf(other);
  }

 private:
  std::unique_ptr<File> real_;
  std::vector<std::string>* operations_;
  uint64_t deviceAdded_;
  FaultyHost::Fault* writeFault_;
  FaultyHost::Fault* readFault_;
  FaultyHost::Fault* syncFault_;
  FaultyHost::Change* change_;
  FaultyHost::ReadLog* readLog_;
};

}  // namespace

void FaultyHost::failWritesAfter(std::string pathSuffix, uint64_t allowedBytes,
                                 int err) {
  // Replaces any earlier write fault and starts its count again from zero.
  writeFault_ = Fault{std::move(pathSuffix), allowedBytes, 0, err};
}

void FaultyHost::failSyncs(std::string pathSuffix, int err) {
  syncFault_ = Fault{std::move(pathSuffix), 0, 0, err};
}

void FaultyHost::failDirectorySyncs(std::string pathSuffix, int err) {
  directorySyncFault_ = Fault{std::move(pathSuffix), 0, 0, err};
}

void FaultyHost::renumberDevice(std::string dir, uint64_t added) {
  while (!dir.empty() && dir.back() == '/') dir.pop_back();
  // Entries add up: renumbering one directory by 1 and then by 2 shifts it by 3. Trailing slashes
  // are dropped here and in deviceAddedTo, so "netmail/" and "netmail" match.
  renumberings_.push_back({std::move(dir), added});
}

uint64_t FaultyHost::deviceAddedTo(std::string dir) const {
  while (!dir.empty() && dir.back() == '/') dir.pop_back();
  uint64_t added = 0;
  for (const Renumbering& r : renumberings_) {
    if (r.dir == dir) added += r.added;
  }
  return added;
}

uint64_t FaultyHost::deviceAddedToFile(const std::string& path) const {
  const size_t slash = path.rfind('/');
  // A path without a slash lies in the current directory, which is looked up as "".
  return deviceAddedTo(slash == std::string::npos ? "" : path.substr(0, slash));
}

FileStatus FaultyHost::directoryStatus(const std::string& dir) {
  FileStatus status = PosixHost::directoryStatus(dir);
  status.device += deviceAddedTo(dir);
  return status;
}

std::optional<FileStatus> FaultyHost::namedStatus(
    const std::string& path) noexcept {
  std::optional<FileStatus> status = PosixHost::namedStatus(path);
  if (status) status->device += deviceAddedToFile(path);
  return status;
}

void FaultyHost::failReads(std::string pathSuffix, int err) {
  readFault_ = Fault{std::move(pathSuffix), 0, 0, err};
}

void FaultyHost::changeAfterFirstRead(
    std::string pathSuffix, std::function<void(const std::string&)> change) {
  change_ = Change{std::move(pathSuffix), std::move(change)};
}

std::unique_ptr<File> FaultyHost::wrap(std::unique_ptr<File> file) {
  if (!file) return file;
  Fault* writes =
      names(file->path(), writeFault_.suffix) ? &writeFault_ : nullptr;
  Fault* reads = names(file->path(), readFault_.suffix) ? &readFault_ : nullptr;
  // Stricter than names: the path must end with the suffix, so a sync fault for "MSGDUPE.AKL"
  // leaves "MSGDUPE.AKL.new" alone.
  Fault* syncs =
      !syncFault_.suffix.empty() && file->path().ends_with(syncFault_.suffix)
          ? &syncFault_
          : nullptr;
  Change* change = names(file->path(), change_.suffix) ? &change_ : nullptr;
  ReadLog* readLog = names(file->path(), readLog_.suffix) ? &readLog_ : nullptr;
  const uint64_t deviceAdded = deviceAddedToFile(file->path());
  // With nothing to inject, log or shift, the real file goes out unwrapped, and later set-up
  // cannot reach it.
  if (writes == nullptr && reads == nullptr && syncs == nullptr &&
      change == nullptr && readLog == nullptr && !recording_ &&
      deviceAdded == 0) {
    return file;
  }
  return std::make_unique<FaultyFile>(
      std::move(file), writes, reads, syncs, change,
      recording_ ? &operations_ : nullptr, deviceAdded, readLog);
}

std::unique_ptr<File> FaultyHost::openForReading(const std::string& path) {
  return wrap(PosixHost::openForReading(path));
}

std::unique_ptr<File> FaultyHost::openOrCreate(const std::string& path) {
  return wrap(PosixHost::openOrCreate(path));
}

std::unique_ptr<File> FaultyHost::openForWriting(const std::string& path) {
  return wrap(PosixHost::openForWriting(path));
}

std::unique_ptr<File> FaultyHost::openIfExists(const std::string& path) {
  return wrap(PosixHost::openIfExists(path));
}

std::unique_ptr<File> FaultyHost::createAnew(const std::string& path) {
  return wrap(PosixHost::createAnew(path));
}

bool FaultyHost::replaceFileQuietly(const std::string& from,
                                    const std::string& to) noexcept {
  if (recording_) operations_.push_back("rename " + from + " " + to);
  // The real rename is carried out before the fault is considered, so the caller is told of a
  // failure although to already holds the new file. A rename that really fails returns with its
  // own error.
  if (!PosixHost::replaceFileQuietly(from, to)) return false;
  if (!names(from, directorySyncFault_.suffix)) return true;
  errno = directorySyncFault_.err;
  return false;
}

bool FaultyHost::syncDirectoryQuietly(std::string_view dir) noexcept {
  if (recording_) {
    operations_.push_back("sync directory " + std::string(dir));
  }
  return PosixHost::syncDirectoryQuietly(dir);
}

int FaultyHost::writeStandardOutput(std::string_view bytes) noexcept {
  // A failing write adds nothing, so output_ holds just the bytes that were accepted.
  if (outputError_ != 0) return outputError_;
  output_.append(bytes);
  return 0;
}

}  // namespace arklet::testing
