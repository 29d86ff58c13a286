// An open file of the host, addressed by byte offsets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "host/run_failure.h"

namespace arklet {

// A moment on the system's clock: seconds since 1970-01-01 00:00 UTC and
// the nanoseconds after them (0 to 999,999,999).
struct FileTime {
  int64_t seconds = 0;
  int64_t nanoseconds = 0;

  bool operator==(const FileTime&) const = default;
  // Whether this moment comes after other.
  bool isLaterThan(const FileTime& other) const {
    return seconds != other.seconds ? seconds > other.seconds
                                    : nanoseconds > other.nanoseconds;
  }
};

// What the system says of an open file or directory.
struct FileStatus {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  uint32_t mode = 0;  // permission bits, set-id and sticky bits included
  uint32_t owner = 0;
  uint32_t group = 0;
  // When the file's data last changed, as the system's clock said then.
  FileTime modified{};

  // Whether both describe one file.
  bool sameFileAs(const FileStatus& other) const {
    return device == other.device && inode == other.inode;
  }
};

// An open file. A host's file supplies the primitives, each of which
// returns 0 or the errno of the failure and never throws. Above them sit
// the calls the rest of the program makes: the throwing calls turn a
// failure into a RunFailure; the quiet calls, for clean-up on the way out
// of a failed run, return false (or what they did) and leave the failure's
// errno in errno.
class File {
 public:
  // What a refused read of the file stands for.
  enum class Kind {
    Own,      // a file of the program's own: a failure of the run
    Message,  // a stored message: its damage, which the run passes over
  };

  // path: what the file was opened by; writeRefusal: the failure that
  // opening it for writing met, nothing when it is open for writing.
  File(std::string path, Kind kind,
       std::optional<RunFailure> writeRefusal = std::nullopt)
      : path_(std::move(path)),
        kind_(kind),
        writeRefusal_(std::move(writeRefusal)) {}
  virtual ~File() = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // The path the file was opened by.
  const std::string& path() const { return path_; }
  Kind kind() const { return kind_; }
  // The failure that opening the file for writing met; nothing when it is
  // open for writing.
  const std::optional<RunFailure>& writeRefusal() const {
    return writeRefusal_;
  }

  // Reads up to n bytes at offset into buffer and sets got to how many were
  // read, fewer than n (0 included) only at the end of the file.
  virtual int tryReadAt(uint64_t offset, char* buffer, size_t n,
                        size_t& got) noexcept = 0;
  // Writes bytes at offset and sets written to how many of them the system
  // took: all of them unless it returns a failure.
  virtual int tryWriteAt(uint64_t offset, std::string_view bytes,
                         size_t& written) noexcept = 0;
  // Cuts the file to, or extends it with zeros to, length bytes.
  virtual int tryTruncate(uint64_t length) noexcept = 0;
  // Makes what was written durable; a file system with nothing to make
  // durable returns 0.
  virtual int trySync() noexcept = 0;
  // Sets status to the file's identity, length, permission bits, owner and
  // modification time.
  virtual int tryStatus(FileStatus& status) noexcept = 0;
  // Sets size to the file's length in bytes.
  virtual int trySize(uint64_t& size) noexcept = 0;
  // Returns what the system said of the file when it was opened, asking
  // nothing now.
  virtual FileStatus openedStatus() const noexcept = 0;
  // Gives the file the permission bits of other, without the set-user-id,
  // set-group-id and sticky bits, and for a run as root also its owner and
  // group.
  virtual int tryTakePermissionsOf(const FileStatus& other) noexcept = 0;

  // Reads up to n bytes at offset into buffer; returns how many were read,
  // fewer than n (0 included) only at the end of the file. Throws the
  // failure, for a stored message its DamagedMessage where the refusal is
  // the file's own.
  size_t readAt(uint64_t offset, char* buffer, size_t n);
  // Returns the file's length in bytes; throws on a failure.
  uint64_t size();
  // Returns the file's identity, length, permission bits, owner and
  // modification time; throws on a failure.
  FileStatus status();
  // Writes all of bytes at offset; throws on a failure.
  void writeAt(uint64_t offset, std::string_view bytes);
  // Makes what was written durable; throws on a failure.
  void sync();
  // Throws the failure that opening the file for writing met: 75 for a
  // read-only file, 70 when the system refused. Returns for a file that is
  // open for writing.
  void requireWritable() const;

  // Returns false, with errno set, when tryTakePermissionsOf fails.
  bool takePermissionsOf(const FileStatus& other) noexcept;
  // Returns how many bytes readAt would have read; nothing, with errno
  // set, on a failure.
  std::optional<size_t> readAtQuietly(uint64_t offset, char* buffer,
                                      size_t n) noexcept;
  // Returns false, with errno set, when tryTruncate fails.
  bool truncateQuietly(uint64_t length) noexcept;
  // Writes all of bytes at offset; returns false, with errno set, when the
  // system did not take them all.
  bool writeAtQuietly(uint64_t offset, std::string_view bytes) noexcept;
  // Writes as much of bytes at offset as the system takes and returns how
  // much that was; errno tells why when it is not all.
  size_t writeSomeQuietly(uint64_t offset, std::string_view bytes) noexcept;
  // Returns false, with errno set, when trySync fails.
  bool syncQuietly() noexcept;

 private:
  std::string path_;
  Kind kind_;
  std::optional<RunFailure> writeRefusal_;
};

}  // namespace arklet
