// A File on a POSIX system: an open descriptor, read and written with
// pread and pwrite at byte offsets.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/file.h"
#include "host/run_failure.h"

namespace arklet {

class PosixFile final : public File {
 public:
  // Owns fd, opened by path and closed when the file is destroyed. st: the
  // file as opening found it; writeRefusal: why it is not open for writing,
  // nothing when it is.
  PosixFile(const std::string& path, Kind kind, int fd, const struct stat& st,
            std::optional<RunFailure> writeRefusal = std::nullopt);
  ~PosixFile() override;

  int tryReadAt(uint64_t offset, char* buffer, size_t n,
                size_t& got) noexcept override;
  int tryWriteAt(uint64_t offset, std::string_view bytes,
                 size_t& written) noexcept override;
  int tryTruncate(uint64_t length) noexcept override;
  int trySync() noexcept override;
  int tryStatus(FileStatus& status) noexcept override;
  int trySize(uint64_t& size) noexcept override;
  FileStatus openedStatus() const noexcept override { return opened_; }
  int tryTakePermissionsOf(const FileStatus& other) noexcept override;

 private:
  int fd_;
  FileStatus opened_;
  // The length opening found, until the file is written or cut: a run
  // asks every message for its length, and the system need not be asked
  // again.
  std::optional<uint64_t> knownSize_;
};

}  // namespace arklet
