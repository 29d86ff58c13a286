// Appending to NETMAIL.MSG. Another program may have ended the archive with
// an end-of-text mark, a run of 0x1A bytes, which the next record writes
// over. The bytes that fall on the mark are written last, so that a failure
// before then leaves the mark as it was; what a failed write leaves is cut
// off and the mark put back.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/host.h"

namespace arklet {

// Where records go in a file: from start on; the file held size bytes, those
// from start on an end-of-text mark.
struct AppendPoint {
  uint64_t start = 0;
  uint64_t size = 0;
};

// Returns where records go in a file of size bytes: at its end, or at the
// first byte of a run of 0x1A bytes that ends it (the last 128 bytes are
// looked at, read through file).
AppendPoint findAppendPoint(File& file, uint64_t size);

// Writes bytes into file at point.start, the bytes beyond the mark first and
// those over it last. Returns how many of the bytes, from the first, stand
// in the file; errno tells why when that is not all. Never throws.
size_t writeOverEndMarkQuietly(File& file, AppendPoint point,
                               std::string_view bytes) noexcept;

// Puts file back to what it held at point: point.size bytes, 0x1A from
// point.start on. When that fails, cuts the file at point.start instead, so
// that no written byte stays where the mark stood, and returns false with
// errno telling why. Never throws.
bool putBackEndMarkQuietly(File& file, AppendPoint point) noexcept;

// The archive open for appending, and where the next records go. Owns the
// file.
class ArchiveAppender {
 public:
  ArchiveAppender() = default;
  ArchiveAppender(const ArchiveAppender&) = delete;
  ArchiveAppender& operator=(const ArchiveAppender&) = delete;

  // Opens the archive at path for appending, creating it empty when
  // missing; 75 for a read-only file. No position is settled yet.
  void open(Host& host, const std::string& path);
  bool isOpen() const { return file_ != nullptr; }
  // The archive's identity and length when it was opened.
  const FileStatus& openedStatus() const { return status_; }
  // Settles where the next records go in the archive, now size bytes long:
  // at its end when it ends where the last records of the run ended, else
  // as findAppendPoint() finds. Returns whether that is anywhere but where
  // the last records ended. REQUIRES: isOpen().
  bool position(uint64_t size);
  // Whether position() has settled where the next records go, and they
  // have not been lost since by a write that could not be put back.
  bool positioned() const { return positioned_; }
  // Where the next records go and how long the archive was before them.
  const AppendPoint& point() const { return point_; }
  // Writes bytes where the next records go; returns how many of them, from
  // the first, stand in the archive, errno telling why when that is not
  // all. Never throws. REQUIRES: positioned().
  size_t writeQuietly(std::string_view bytes) noexcept;
  // Cuts the archive at end, behind the last whole record written: what is
  // left of the mark behind it goes, and so does what a failed write left
  // there when torn. Returns false, errno telling why, when it could not be
  // cut. Never throws.
  bool cutQuietly(uint64_t end, bool torn) noexcept;
  // The records written end at end, where the next ones go.
  void recordsEndAt(uint64_t end) noexcept;
  // Puts the archive back to what it held before the records written since
  // position(); returns false when it could not, the archive then cut where
  // they began and the position forgotten. Never throws.
  bool putBackQuietly() noexcept;
  // Makes what was written durable; a failure throws.
  void sync();
  bool syncQuietly() noexcept;
  // Closes the archive; the run's records no longer go to it.
  void close() noexcept;

 private:
  std::unique_ptr<File> file_;
  FileStatus status_;
  AppendPoint point_;
  bool positioned_ = false;
  // Where the run's last records ended, once some did.
  std::optional<uint64_t> lastEnd_;
};

}  // namespace arklet
