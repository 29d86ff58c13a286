#include "support/faulty_host.h"

#include <algorithm>
#include <cerrno>

namespace arklet::testing {

namespace {

bool names(const std::string& path, const std::string& part) {
  return !part.empty() && path.find(part) != std::string::npos;
}

// The real file but for the faults of its host that name it.
class FaultyFile : public File {
 public:
  FaultyFile(std::unique_ptr<File> real, FaultyHost::Fault* writeFault,
             FaultyHost::Fault* readFault, FaultyHost::Fault* syncFault,
             FaultyHost::Change* change, std::vector<std::string>* operations)
      : File(real->path(), real->kind(), real->writeRefusal()),
        real_(std::move(real)),
        operations_(operations),
        writeFault_(writeFault),
        readFault_(readFault),
        syncFault_(syncFault),
        change_(change) {}

  int tryReadAt(uint64_t offset, char* buffer, size_t n,
                size_t& got) noexcept override {
    got = 0;
    if (readFault_ != nullptr) return readFault_->err;
    const int err = real_->tryReadAt(offset, buffer, n, got);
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
    const uint64_t room = writeFault_->allowed -
                          std::min(writeFault_->allowed, writeFault_->written);
    const size_t now = size_t(std::min<uint64_t>(room, bytes.size()));
    if (now > 0) {
      const int err = real_->tryWriteAt(offset, bytes.substr(0, now), written);
      writeFault_->written += written;
      if (err != 0) return err;
    }
    return now < bytes.size() ? writeFault_->err : 0;
  }
  int tryTruncate(uint64_t length) noexcept override {
    return real_->tryTruncate(length);
  }
  int trySync() noexcept override {
    if (operations_ != nullptr) operations_->push_back("sync " + path());
    if (syncFault_ != nullptr) return syncFault_->err;
    return real_->trySync();
  }
  int tryStatus(FileStatus& status) noexcept override {
    return real_->tryStatus(status);
  }
  int trySize(uint64_t& size) noexcept override { return real_->trySize(size); }
  FileStatus openedStatus() const noexcept override {
    return real_->openedStatus();
  }
  int tryTakePermissionsOf(const FileStatus& other) noexcept override {
    return real_->tryTakePermissionsOf(other);
  }

 private:
  std::unique_ptr<File> real_;
  std::vector<std::string>* operations_;
  FaultyHost::Fault* writeFault_;
  FaultyHost::Fault* readFault_;
  FaultyHost::Fault* syncFault_;
  FaultyHost::Change* change_;
};

}  // namespace

void FaultyHost::failWritesAfter(std::string pathSuffix, uint64_t allowedBytes,
                                 int err) {
  writeFault_ = Fault{std::move(pathSuffix), allowedBytes, 0, err};
}

void FaultyHost::failSyncs(std::string pathSuffix, int err) {
  syncFault_ = Fault{std::move(pathSuffix), 0, 0, err};
}

void FaultyHost::failDirectorySyncs(std::string pathSuffix, int err) {
  directorySyncFault_ = Fault{std::move(pathSuffix), 0, 0, err};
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
  Fault* syncs = names(file->path(), syncFault_.suffix) ? &syncFault_ : nullptr;
  Change* change = names(file->path(), change_.suffix) ? &change_ : nullptr;
  if (writes == nullptr && reads == nullptr && syncs == nullptr &&
      change == nullptr && !recording_) {
    return file;
  }
  return std::make_unique<FaultyFile>(std::move(file), writes, reads, syncs,
                                      change,
                                      recording_ ? &operations_ : nullptr);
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
  if (outputError_ != 0) return outputError_;
  output_.append(bytes);
  return 0;
}

}  // namespace arklet::testing
