/*
 * Exercises appending to a file that may end in a run of 0x1A bytes, against real files in a
 * temporary directory. The append helper drives the appender through open, position, write, cut
 * and record end, and throws when a step fails. The table tests compare the bytes left on disk,
 * first after complete appends, then after putting the file back following full and failed writes.
 * Putting back relies on the point settled before the write, so it is called only while no record
 * end has been noted.
 */
#include "archive/archive_appender.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "host/errno_map.h"
#include "host/posix_host.h"
#include "host/run_failure.h"
#include "support/failure.h"
#include "support/faulty_host.h"
#include "support/temp_dir.h"

namespace arklet {
namespace {

using namespace std::string_literals;
using testing::failureNumber;
using Lines = std::vector<std::string>;

std::string asWritten(const Lines& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

std::string allByteValues() {
  std::string bytes;
  // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would
  // never end.
  for (int c = 0; c < 256; ++c) bytes += char(c);
  return bytes;
}

// The lines, each ended in CR LF, as one text.
std::string linesText(const Lines& lines) { return asWritten(lines); }

// Appends lines to the file at path as the journal appends records: opened
// and positioned, written over the mark last, then cut behind them. A
// failure throws, with the file left for putBackQuietly().
void append(ArchiveAppender& appender, Host& host, const std::string& path,
            const Lines& lines) {
  appender.open(host, path);
  appender.position(appender.openedStatus().size);
  const std::string bytes = linesText(lines);
  // With nothing to write, the cut below would still remove the mark: for "old" and one 0x1A,
  // start is 3 and size 4, so the file would shrink to 3 bytes.
  if (bytes.empty()) return;
  const size_t landed = appender.writeQuietly(bytes);
  // Counted from the start of the mark, not from the old end of the file. With 5 bytes of text, 60
  // mark bytes and 6 new bytes, end is 11 and the cut drops the other 54 mark bytes.
  const uint64_t end = appender.point().start + bytes.size();
  // A short write skips the cut, so errno still belongs to the call that failed when it is turned
  // into an exception.
  if (landed < bytes.size() || !appender.cutQuietly(end, false)) {
    throwSystemFailure(errno, FileOperation::Transfer, "cannot write", path);
  }
  // Moves the point behind the new records, after which putting back would keep them. A failure
  // above never gets here, so the old start and size remain for the caller to restore.
  appender.recordsEndAt(end);
}

class ArchiveAppending : public ::testing::Test {
 protected:
  std::string path() const { return dir_.file("TEXT"); }

  testing::TempDir dir_;
  PosixHost host_;
};

TEST_F(ArchiveAppending, WritesEveryByteUnchangedThenCrLf) {
  // The s suffix keeps the zero byte inside the first string; a plain literal would end there.
  // Line ends within a line must also come through as they are.
  const Lines lines = {"a\0b"s,    "\x1A",          "",
                       "\r\n\n\r", allByteValues(), std::string(100000, 'L')};
  ArchiveAppender appender;
  append(appender, host_, path(), lines);
  appender.close();
  EXPECT_EQ(dir_.read("TEXT"), asWritten(lines));
}

TEST_F(ArchiveAppending, AppendBeginsAfterTheTextOverwritingATrailingMarkRun) {
  struct Row {
    std::string name;
    std::optional<std::string> old;  // nullopt: no file
    Lines lines;
    std::string expected;
  };
  const std::string marks200 = "\x1A" + std::string(199, 't');
  // In the 301-byte row, the 128-byte window begins at offset 173. The whole window is mark, so
  // the new line starts there and the "a" and 172 of the 0x1A bytes stay.
  const Row rows[] = {
      {"missing file is created", std::nullopt, {"new"}, "new\r\n"},
      {"empty file", "", {"new"}, "new\r\n"},
      {"plain text", "old\r\n", {"new"}, "old\r\nnew\r\n"},
      {"last line without line end", "old", {"new"}, "oldnew\r\n"},
      {"one 0x1A at the end", "old\r\n\x1A", {"new"}, "old\r\nnew\r\n"},
      {"a run of 0x1A at the end",
       "old\r\n\x1A\x1A\x1A",
       {"n"},
       "old\r\nn\r\n"},
      {"mark run longer than the line",
       "old\r\n" + std::string(20, 0x1A),
       {"kept"},
       "old\r\nkept\r\n"},
      {"mark run longer than the new lines",
       "old\r\n" + std::string(60, 0x1A),
       {"a", "b"},
       "old\r\na\r\nb\r\n"},
      {"lines past the buffer over a mark",
       "old\r\n" + std::string(100, 0x1A),
       {std::string(70000, 'B'), "tail"},
       "old\r\n" + std::string(70000, 'B') + "\r\ntail\r\n"},
      {"only 0x1A bytes", std::string(128, 0x1A), {"new"}, "new\r\n"},
      {"only the last 128 bytes are looked at",
       "a" + std::string(300, 0x1A),
       {"new"},
       "a" + std::string(172, 0x1A) + "new\r\n"},
      {"0x1A 200 bytes before the end is text",
       "old\r\n" + marks200,
       {"new"},
       "old\r\n" + marks200 + "new\r\n"},
      {"0x1A run in the last 128 bytes followed by text",
       "old\r\n\x1A\x1A"
       "tail",
       {"new"},
       "old\r\n\x1A\x1A"
       "tailnew\r\n"},
      {"no lines written leaves the marks", "old\x1A", {}, "old\x1A"},
  };
  for (const Row& row : rows) {
    // Without this, the row that wants no file would find the one left by the row before it.
    std::remove(path().c_str());
    if (row.old) dir_.write("TEXT", *row.old);
    ArchiveAppender appender;
    append(appender, host_, path(), row.lines);
    appender.close();
    EXPECT_EQ(dir_.read("TEXT"), row.expected) << row.name;
  }
}

TEST_F(ArchiveAppending, PutBackQuietlyRestoresTheOriginalBytes) {
  struct Row {
    std::string name;
    std::optional<std::string> old;
    Lines lines;
  };
  const std::string big(70000, 'B');
  const Row rows[] = {
      {"plain text, lines buffered", "old\r\n", {"a", "b"}},
      {"mark overwritten by buffered lines", "old\r\n\x1A\x1A", {"new"}},
      {"lines written out past the old end", "old\r\n\x1A", {big, "x"}},
      {"mark run longer than the window", "a" + std::string(300, 0x1A), {"n"}},
      {"missing file stays empty", std::nullopt, {big}},
  };
  for (const Row& row : rows) {
    std::remove(path().c_str());
    if (row.old) dir_.write("TEXT", *row.old);
    ArchiveAppender appender;
    appender.open(host_, path());
    appender.position(appender.openedStatus().size);
    const std::string bytes = linesText(row.lines);
    // Neither the cut nor the record end follows, so the point still describes the old file and
    // the file may be longer than it was.
    ASSERT_EQ(appender.writeQuietly(bytes), bytes.size()) << row.name;
    EXPECT_TRUE(appender.putBackQuietly()) << row.name;
    // Opening creates a missing file, so putting back leaves it there with no bytes.
    EXPECT_EQ(dir_.read("TEXT"), row.old.value_or("")) << row.name;
  }
}

// The bytes that go over an end-of-text mark are written last, so a disk
// that fills up leaves the mark standing; when the mark was hit after all
// and cannot be written back, no piece of the new lines may stay in its
// place.
TEST_F(ArchiveAppending, PutBackQuietlyAfterADiskFullWrite) {
  struct Row {
    std::string name;
    std::string old;
    uint64_t allowedBytes;
    Lines lines;
    bool restored;
    std::string expected;
  };
  const std::string big(70000, 'B');
  const std::string marks10(10, 0x1A);
  // In the third row the mark covers offsets 5 and 6, and the one allowed byte goes behind it, so
  // truncating to 7 bytes is enough. In the last row all three new bytes fall on the mark: one
  // lands, the mark cannot be rewritten, and the file is cut at 5.
  const Row rows[] = {
      {"plain text", "old\r\n", 10, {big}, true, "old\r\n"},
      {"nothing could be written",
       "old\r\n\x1A",
       0,
       {"new"},
       true,
       "old\r\n\x1A"},
      {"disk fills behind the mark",
       "old\r\n\x1A\x1A",
       1,
       {big},
       true,
       "old\r\n\x1A\x1A"},
      {"disk full when the mark's turn comes",
       "old\r\n\x1A\x1A",
       1,
       {"a"},
       true,
       "old\r\n\x1A\x1A"},
      {"mark partly written over, disk still full",
       "old\r\n" + marks10,
       1,
       {"a"},
       false,
       "old\r\n"},
  };
  for (const Row& row : rows) {
    dir_.write("TEXT", row.old);
    testing::FaultyHost host;
    host.failWritesAfter("TEXT", row.allowedBytes, ENOSPC);
    ArchiveAppender appender;
    EXPECT_EQ(failureNumber([&] { append(appender, host, path(), row.lines); }),
              error::kDiskFull)
        << row.name;
    // The exception left the appender open with its point unchanged, and the host's write limit
    // still holds while the file is put back.
    EXPECT_EQ(appender.putBackQuietly(), row.restored) << row.name;
    EXPECT_EQ(dir_.read("TEXT"), row.expected) << row.name;
  }
}

TEST_F(ArchiveAppending, ReadOnlyFileCannotBeAppendedTo) {
  dir_.write("TEXT", "old\r\n");
  ASSERT_EQ(::chmod(path().c_str(), 0444), 0);
  ArchiveAppender appender;
  EXPECT_EQ(failureNumber([&] { appender.open(host_, path()); }),
            error::kPathFileAccessError);
  EXPECT_EQ(dir_.read("TEXT"), "old\r\n");
}

TEST_F(ArchiveAppending, AppendInAMissingDirectoryIsError76) {
  ArchiveAppender appender;
  // Here the directory is missing; a missing file in an existing directory is created instead.
  EXPECT_EQ(failureNumber([&] { appender.open(host_, dir_.file("NO/TEXT")); }),
            error::kPathNotFound);
}

}  // namespace
}  // namespace arklet
