#include "support/faulty_host.h"

#include <algorithm>

namespace arklet::testing {

namespace {

bool names(const std::string& path, const std::string& part) {
  return !part.empty() && path.find(part) != std::string::npos;
}

class FaultyFile : public File {
 public:
  // message: a stored message, whose refused reads are its damage.
  FaultyFile(std::unique_ptr<File> real, FaultyHost::Fault* writeFault,
             FaultyHost::Fault* readFault, FaultyHost::Fault* syncFault,
             bool message)
      : File(real->path()),
        real_(std::move(real)),
        writeFault_(writeFault),
        readFault_(readFault),
        syncFault_(syncFault),
        message_(message) {}

  size_t readAt(uint64_t offset, char* buffer, size_t n) override {
    if (readFault_ != nullptr) {
      if (message_) {
        throwMessageFailure(readFault_->err, FileOperation::Transfer,
                            "cannot read", path());
      }
      throwSystemFailure(readFault_->err, FileOperation::Transfer,
                         "cannot read", path());
    }
    return real_->readAt(offset, buffer, n);
  }
  std::optional<size_t> readAtQuietly(uint64_t offset, char* buffer,
                                      size_t n) noexcept override {
    if (readFault_ != nullptr) {
      errno = readFault_->err;
      return std::nullopt;
    }
    return real_->readAtQuietly(offset, buffer, n);
  }
  uint64_t size() override { return real_->size(); }
  FileStatus status() override { return real_->status(); }
  void requireWritable() override { real_->requireWritable(); }
  bool takePermissionsOf(const FileStatus& other) noexcept override {
    return real_->takePermissionsOf(other);
  }
  bool syncQuietly() noexcept override {
    if (syncFault_ != nullptr) {
      errno = syncFault_->err;
      return false;
    }
    return real_->syncQuietly();
  }
  void writeAt(uint64_t offset, std::string_view bytes) override {
    if (!writeAtQuietly(offset, bytes)) {
      throwSystemFailure(errno, FileOperation::Transfer, "cannot write",
                         path());
    }
  }
  void sync() override {
    if (!syncQuietly()) {
      throwSystemFailure(errno, FileOperation::Transfer, "cannot write",
                         path());
    }
  }
  bool truncateQuietly(uint64_t length) noexcept override {
    return real_->truncateQuietly(length);
  }
  bool writeAtQuietly(uint64_t offset,
                      std::string_view bytes) noexcept override {
    return writeSomeQuietly(offset, bytes) == bytes.size();
  }
  size_t writeSomeQuietly(uint64_t offset,
                          std::string_view bytes) noexcept override {
    if (writeFault_ == nullptr) return real_->writeSomeQuietly(offset, bytes);
    const uint64_t room = writeFault_->allowed -
                          std::min(writeFault_->allowed, writeFault_->written);
    const size_t now = size_t(std::min<uint64_t>(room, bytes.size()));
    const size_t written =
        now > 0 ? real_->writeSomeQuietly(offset, bytes.substr(0, now)) : 0;
    writeFault_->written += written;
    if (written == now && now < bytes.size()) errno = writeFault_->err;
    return written;
  }

 private:
  std::unique_ptr<File> real_;
  FaultyHost::Fault* writeFault_;
  FaultyHost::Fault* readFault_;
  FaultyHost::Fault* syncFault_;
  bool message_;
};

}  // namespace

void FaultyHost::failWritesAfter(std::string pathSuffix, uint64_t allowedBytes,
                                 int err) {
  writeFault_ = Fault{std::move(pathSuffix), allowedBytes, 0, err};
}

void FaultyHost::failSyncs(std::string pathSuffix, int err) {
  syncFault_ = Fault{std::move(pathSuffix), 0, 0, err};
}

void FaultyHost::failReads(std::string pathSuffix, int err) {
  readFault_ = Fault{std::move(pathSuffix), 0, 0, err};
}

std::unique_ptr<File> FaultyHost::wrap(std::unique_ptr<File> file,
                                       bool message) {
  if (!file) return file;
  Fault* writes =
      names(file->path(), writeFault_.suffix) ? &writeFault_ : nullptr;
  Fault* reads = names(file->path(), readFault_.suffix) ? &readFault_ : nullptr;
  Fault* syncs = names(file->path(), syncFault_.suffix) ? &syncFault_ : nullptr;
  if (writes == nullptr && reads == nullptr && syncs == nullptr) return file;
  return std::make_unique<FaultyFile>(std::move(file), writes, reads, syncs,
                                      message);
}

std::unique_ptr<File> FaultyHost::openForReading(const std::string& path) {
  return wrap(PosixHost::openForReading(path), true);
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

int FaultyHost::writeStandardOutput(std::string_view bytes) noexcept {
  if (outputError_ != 0) return outputError_;
  output_.append(bytes);
  return 0;
}

}  // namespace arklet::testing
