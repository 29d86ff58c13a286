/*
 * Passes file operations on to the real ones of PosixHost and adds those that change something to
 * one list in the host. The open methods hand their file to wrap, which puts a NotedFile around
 * it; that file notes writes, cuts and syncs, while the host notes creations, renames, removals
 * and directory syncs. Notes carry the real inode, and only statuses given to the run go through
 * shown(). A NotedFile keeps a reference to its host, so the host must outlive it.
 */
#include "support/crash_host.h"

#include <utility>

namespace arklet::testing {

namespace {

using Change = FileChange::Kind;

// The real file, its changes noted with its host and its status showing the
// inode the host says.
class NotedFile : public File {
 public:
  // The base is built from real before the move, and inode_ is read from real_, which is declared
  // before it. It is the real number, so notes stay unaffected by showInodeAs.
  NotedFile(std::unique_ptr<File> real, CrashHost& host)
      : File(real->path(), real->kind(), real->writeRefusal()),
        real_(std::move(real)),
        host_(host),
        inode_(real_->openedStatus().inode) {}

  int tryReadAt(uint64_t offset, char* buffer, size_t n,
                size_t& got) noexcept override {
    return real_->tryReadAt(offset, buffer, n, got);
  }
  int tryWriteAt(uint64_t offset, std::string_view bytes,
                 size_t& written) noexcept override {
    const int err = real_->tryWriteAt(offset, bytes, written);
    // Judged by written, not by err: if 4 of 10 bytes went out before an error, the note holds
    // those 4.
    if (written > 0) {
      host_.note({Change::Write, path(), "", inode_, offset,
                  std::string(bytes.substr(0, written))});
    }
    return err;
  }
  // The new length travels in the note's offset field.
  int tryTruncate(uint64_t length) noexcept override {
    const int err = real_->tryTruncate(length);
    if (err == 0)
      host_.note({Change::Truncate, path(), "", inode_, length, ""});
    return err;
  }
  int trySync() noexcept override {
    const int err = real_->trySync();
    if (err == 0) host_.note({Change::Sync, path(), "", inode_, 0, ""});
    return err;
  }
  int tryStatus(FileStatus& status) noexcept override {
    const int err = real_->tryStatus(status);
    status.inode = host_.shown(status.inode);
    return err;
  }
  int trySize(uint64_t& size) noexcept override { return real_->trySize(size); }
  FileStatus openedStatus() const noexcept override {
    FileStatus status = real_->openedStatus();
    status.inode = host_.shown(status.inode);
    return status;
  }
  int tryTakePermissionsOf(const FileStatus& other) noexcept override {
    return real_->tryTakePermissionsOf(other);
  }

 private:
  std::unique_ptr<File> real_;
  CrashHost& host_;
  uint64_t inode_;
};

}  // namespace

std::unique_ptr<File> CrashHost::wrap(std::unique_ptr<File> file,
                                      bool existed) {
  if (!file) return file;
  if (!existed) {
    // Noted before the file is handed out, so the creation precedes any write to it.
    note({Change::Create, file->path(), "", file->openedStatus().inode, 0, ""});
  }
  return std::make_unique<NotedFile>(std::move(file), *this);
}

std::unique_ptr<File> CrashHost::openForReading(const std::string& path) {
  // Counted before the opening, so an attempt that fails counts towards stopAfter too.
  ++opened_;
  return wrap(PosixHost::openForReading(path), true);
}

std::unique_ptr<File> CrashHost::openOrCreate(const std::string& path) {
  // Must be asked before the opening, which may itself create the name.
  const bool existed = PosixHost::namedStatus(path).has_value();
  return wrap(PosixHost::openOrCreate(path), existed);
}

std::unique_ptr<File> CrashHost::openForWriting(const std::string& path) {
  const bool existed = PosixHost::namedStatus(path).has_value();
  return wrap(PosixHost::openForWriting(path), existed);
}

std::unique_ptr<File> CrashHost::openIfExists(const std::string& path) {
  return wrap(PosixHost::openIfExists(path), true);
}

std::unique_ptr<File> CrashHost::createAnew(const std::string& path) {
  // A replay needs the old name gone before the Create that wrap notes.
  if (PosixHost::namedStatus(path)) note({Change::Unlink, path, "", 0, 0, ""});
  return wrap(PosixHost::createAnew(path), false);
}

void CrashHost::deleteFile(const std::string& path, File& file) {
  PosixHost::deleteFile(path, file);
  note({Change::Unlink, path, "", 0, 0, ""});
}

bool CrashHost::replaceFileQuietly(const std::string& from,
                                   const std::string& to) noexcept {
  // PosixHost renames, then syncs the directory through
  // syncDirectoryQuietly, which notes the sync after the rename.
  const std::optional<FileStatus> source = PosixHost::namedStatus(from);
  const size_t at = changes_.size();
  const bool done = PosixHost::replaceFileQuietly(from, to);
  // The rename is judged by from having vanished, not by done. With 7 notes before the call, the
  // directory sync lands at index 7; inserting the rename there moves the sync to 8, the order in
  // which they happened.
  if (source && !PosixHost::namedStatus(from)) {
    changes_.insert(changes_.begin() + long(at),
                    {Change::Rename, from, to, 0, 0, ""});
  }
  return done;
}

bool CrashHost::removeQuietly(const std::string& path) noexcept {
  const bool done = PosixHost::removeQuietly(path);
  if (done) note({Change::Unlink, path, "", 0, 0, ""});
  return done;
}

FileStatus CrashHost::directoryStatus(const std::string& dir) {
  FileStatus status = PosixHost::directoryStatus(dir);
  status.inode = shown(status.inode);
  return status;
}

std::optional<FileStatus> CrashHost::namedStatus(
    const std::string& path) noexcept {
  std::optional<FileStatus> status = PosixHost::namedStatus(path);
  if (status) status->inode = shown(status->inode);
  return status;
}

bool CrashHost::syncDirectoryQuietly(std::string_view dir) noexcept {
  const bool done = PosixHost::syncDirectoryQuietly(dir);
  if (done) note({Change::SyncDirectory, std::string(dir), "", 0, 0, ""});
  return done;
}

}  // namespace arklet::testing
