#include "lists/saved_ledger.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/posix_host.h"
#include "host/run_failure.h"
#include "support/failure.h"
#include "support/faulty_host.h"
#include "support/temp_dir.h"
#include "textfile/text_reader.h"

namespace arklet {
namespace {

using namespace std::string_literals;
using testing::failureNumber;
using Lines = std::vector<std::string>;

// The entries of a loaded ledger text, for lines that hold no list mark.
Lines entriesOf(const std::string& text) {
  Lines entries;
  size_t begin = 0;
  for (size_t mark; (mark = text.find(kListMark, begin)) != std::string::npos;
       begin = mark + 1) {
    entries.push_back(text.substr(begin, mark - begin));
  }
  return entries;
}

class Ledger : public ::testing::Test {
 protected:
  std::string directory() const { return dir_.path() + "/"; }
  std::string ledgerBytes() const { return dir_.read("MSGDUPE.AKL"); }

  // Every name in the netmail directory besides the ledger: a temporary
  // file left behind shows here.
  Lines strays() const {
    Lines names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      const std::string name = entry.path().filename().string();
      if (name != "MSGDUPE.AKL") names.push_back(name);
    }
    return names;
  }

  // One whole run: load, rewrite with keys, close.
  void recordRun(const Lines& keys) {
    SavedLedger ledger(host_, directory());
    ledger.load();
    ledger.openOutput();
    for (const std::string& key : keys) {
      ledger.reserve(key);
      ledger.recordReserved();
    }
    ledger.close();
  }

  testing::TempDir dir_;
  PosixHost host_;
};

TEST_F(Ledger, MissingLedgerIsCreatedEmpty) {
  SavedLedger ledger(host_, directory());
  ledger.load();
  EXPECT_EQ(ledger.text(), "");
  ASSERT_TRUE(dir_.exists("MSGDUPE.AKL"));
  EXPECT_EQ(ledgerBytes(), "");
}

TEST_F(Ledger, MissingDirectoryIsError76) {
  SavedLedger ledger(host_, dir_.file("NONE") + "/");
  EXPECT_EQ(failureNumber([&] { ledger.load(); }), error::kPathNotFound);
}

TEST_F(Ledger, LoadsEachLineFollowedByTheListMark) {
  struct Row {
    std::string name;
    std::string bytes;
    std::string text;
  };
  const Row rows[] = {
      {"two lines", "A\r\nB\r\n",
       "A\xFE"
       "B\xFE"},
      {"empty file", "", ""},
      {"0x1A first",
       "\x1A"
       "A\r\n",
       ""},
      {"0x1A later cuts the line it stands in",
       "A\r\nB\x1A"
       "C\r\nD\r\n",
       "A\xFE"
       "B\xFE"},
      {"last line without line end", "A\r\nB",
       "A\xFE"
       "B\xFE"},
      {"LF-only lines load as one", "A\nB\n", "A\nB\n\xFE"},
      {"empty line is a lone mark", "A\r\n\r\nB\r\n",
       "A\xFE\xFE"
       "B\xFE"},
      {"NUL dropped", "A\0B\r\n"s, "AB\xFE"},
  };
  for (const Row& row : rows) {
    dir_.write("MSGDUPE.AKL", row.bytes);
    SavedLedger ledger(host_, directory());
    ledger.load();
    EXPECT_EQ(ledger.text(), row.text) << row.name;
  }
}

TEST_F(Ledger, ContainsFindsKeyFollowedByMarkAnywhere) {
  struct Row {
    std::string name;
    std::string bytes;
    std::string key;
    bool found;
  };
  const std::string two =
      "FromAToASubjA01 Jan 90\r\nFromBToBSubjB02 Feb 91\r\n";
  const Row rows[] = {
      {"first key", two, "FromAToASubjA01 Jan 90", true},
      {"second key", two, "FromBToBSubjB02 Feb 91", true},
      {"tail of a key", two, "mAToASubjA01 Jan 90", true},
      {"head of a key", two, "FromAToASubjA01 Jan", false},
      {"middle of a key", two, "ToASubjA", false},
      {"key with a byte in front", two, "XFromAToASubjA01 Jan 90", false},
      {"key across two lines", two,
       "SubjA01 Jan 90\xFE"
       "FromBToBSubjB02 Feb 91",
       true},
      {"empty ledger", "", "FromAToASubjA01 Jan 90", false},
      {"empty key in empty ledger", "", "", false},
      {"empty line matches no key", "\r\n", "A", false},
      {"LF-only ledger: earlier key not found", "A\nB", "A", false},
      {"LF-only ledger: last key without LF found", "A\nB", "B", true},
      {"LF-only ledger: last key with LF not found", "A\nB\n", "B", false},
  };
  for (const Row& row : rows) {
    dir_.write("MSGDUPE.AKL", row.bytes);
    SavedLedger ledger(host_, directory());
    ledger.load();
    EXPECT_EQ(ledger.contains(row.key), row.found) << row.name;
  }
}

TEST_F(Ledger, CloseReplacesTheLedgerWithTheRecordedKeysThenTheOldOnes) {
  const std::string old = "OLD1\r\nOLD2\r\nOLD3\r\nOLD1\r\n";
  dir_.write("MSGDUPE.AKL", old);
  ASSERT_EQ(::chmod(dir_.file("MSGDUPE.AKL").c_str(), 0640), 0);

  SavedLedger ledger(host_, directory());
  ledger.load();
  ledger.openOutput();
  for (const char* key : {"K1", "OLD2", "K2", "K1", "OLD2"}) {
    ledger.reserve(key);
    ledger.recordReserved();
  }
  // What is recorded goes to the new ledger only.
  EXPECT_FALSE(ledger.contains("K1"));
  EXPECT_EQ(ledger.text(), "OLD1\xFEOLD2\xFEOLD3\xFEOLD1\xFE");
  // A run killed now leaves the old ledger as it was, and its temporary file
  // can never be taken for a message.
  EXPECT_EQ(ledgerBytes(), old);
  for (const std::string& name : strays()) {
    const std::string tail =
        name.size() >= 4 ? name.substr(name.size() - 4) : "";
    EXPECT_NE(upperCase(tail), ".MSG") << name;
  }

  ledger.close();
  // Each line once: the keys in the order first recorded, then the old
  // lines not recorded in their old order.
  EXPECT_EQ(ledgerBytes(), "K1\r\nOLD2\r\nK2\r\nOLD1\r\nOLD3\r\n");
  struct stat st {};
  ASSERT_EQ(::stat(dir_.file("MSGDUPE.AKL").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(strays(), Lines{});
}

// A recorded key stands in the new ledger once, as its own line; an old
// line that the key was only found in, as its tail or across lines, is
// another message's key and keeps its place.
TEST_F(Ledger, ARecordedKeyTakesThePlaceOfItsOwnOldLineOnly) {
  struct Row {
    std::string name;
    std::string old;
    std::string key;
    bool found;
    std::string written;
  };
  const Row rows[] = {
      {"its own line", "A\r\nK1\r\nB\r\n", "K1", true, "K1\r\nA\r\nB\r\n"},
      {"the tail of an old line", "XXK1\r\n", "K1", true, "K1\r\nXXK1\r\n"},
      {"a key holding the mark",
       "a\xFE"
       "b\r\nc\r\n",
       "a\xFE"
       "b",
       true,
       "a\xFE"
       "b\r\nc\r\n"},
      {"a key across two old lines", "a\r\nb\r\n",
       "a\xFE"
       "b",
       true,
       "a\xFE"
       "b\r\na\r\nb\r\n"},
      {"an escaped key", "a\x10Mb\r\nc\r\n", "a\rb", true, "a\x10Mb\r\nc\r\n"},
      {"an old line ending in LF", "X\n\0\r\n"s, "K", false, "K\r\nX\n\0\r\n"s},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    dir_.write("MSGDUPE.AKL", row.old);
    SavedLedger ledger(host_, directory());
    ledger.load();
    EXPECT_EQ(ledger.contains(row.key), row.found);
    ledger.openOutput();
    ledger.reserve(row.key);
    ledger.recordReserved();
    ledger.close();
    EXPECT_EQ(ledgerBytes(), row.written);
  }
}

TEST_F(Ledger, RunWithoutKeysKeepsTheOldLines) {
  dir_.write("MSGDUPE.AKL", "OLD1\r\n");
  recordRun({});
  EXPECT_EQ(ledgerBytes(), "OLD1\r\n");
  EXPECT_EQ(strays(), Lines{});
}

// Keys met in the ledger's own order are found as surely as any others: a
// key is found whatever line stands after the one found last, a repeated
// line among them included.
TEST_F(Ledger, KeysInAnyOrderAreFound) {
  struct Row {
    std::string name;
    Lines keys;
    std::string written;
  };
  const std::string old = "A\r\nB\r\nA\r\nC\r\nD\r\n";
  const Row rows[] = {
      {"the ledger's order", {"A", "B", "C", "D"}, "A\r\nB\r\nC\r\nD\r\n"},
      {"the first line again where it repeats",
       {"A", "B", "A", "C"},
       "A\r\nB\r\nC\r\nD\r\n"},
      {"backwards", {"D", "C", "B", "A"}, "D\r\nC\r\nB\r\nA\r\n"},
      {"new keys between",
       {"A", "X", "B", "Y", "C"},
       "A\r\nX\r\nB\r\nY\r\nC\r\nD\r\n"},
      {"one line skipped", {"B", "C", "D"}, "B\r\nC\r\nD\r\nA\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    dir_.write("MSGDUPE.AKL", old);
    SavedLedger ledger(host_, directory());
    ledger.load();
    ledger.openOutput();
    for (const std::string& key : row.keys) {
      const bool known = key != "X" && key != "Y";
      EXPECT_EQ(ledger.contains(key), known) << key;
      ledger.requireRoomFor(key);
      ledger.reserve(key);
      ledger.recordReserved();
      EXPECT_EQ(ledger.contains(key), known) << key << " once recorded";
    }
    ledger.close();
    EXPECT_EQ(ledgerBytes(), row.written);
  }
  // A key first met where its line repeats takes its place among the keys
  // recorded, not its old place.
  dir_.write("MSGDUPE.AKL", "C\r\nA\r\nB\r\nA\r\n");
  recordRun({"B", "A"});
  EXPECT_EQ(ledgerBytes(), "B\r\nA\r\nC\r\n");
}

// A run whose new ledger would be the old file byte for byte writes
// nothing: the ledger stays the same file. Any other run puts a new file in
// its place.
TEST_F(Ledger, ALedgerTheRunWouldWriteAgainIsLeftAsItWas) {
  struct Row {
    std::string name;
    std::string old;
    Lines keys;
    Lines archived;  // keys a killed run left in the journal
    std::string written;
    bool kept;
  };
  const std::string abc = "A\r\nB\r\nC\r\n";
  const Row rows[] = {
      {"every key again in its order", abc, {"A", "B", "C"}, {}, abc, true},
      {"the first keys in their order", abc, {"A", "B"}, {}, abc, true},
      {"no key", abc, {}, {}, abc, true},
      {"an empty ledger and no key", "", {}, {}, "", true},
      {"the keys in another order",
       abc,
       {"B", "A", "C"},
       {},
       "B\r\nA\r\nC\r\n",
       false},
      {"a new key", abc, {"A", "B", "C", "D"}, {}, abc + "D\r\n", false},
      {"a key from the journal",
       abc,
       {"A"},
       {"Z"},
       "A\r\nZ\r\nB\r\nC\r\n",
       false},
      {"an old line twice",
       "A\r\nA\r\nB\r\n",
       {"A", "B"},
       {},
       "A\r\nB\r\n",
       false},
      {"lines the reading mended, as long as written",
       "A\rB\0\r\n"s,
       {"A", "B"},
       {},
       "A\r\nB\r\n",
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    dir_.write("MSGDUPE.AKL", row.old);
    struct stat before {};
    ASSERT_EQ(::stat(dir_.file("MSGDUPE.AKL").c_str(), &before), 0);
    SavedLedger ledger(host_, directory());
    ledger.load();
    if (!row.archived.empty()) {
      std::vector<std::string> archived(row.archived.begin(),
                                        row.archived.end());
      ledger.addArchivedKeys(archived);
    }
    ledger.openOutput();
    for (const std::string& key : row.keys) {
      ledger.reserve(key);
      ledger.recordReserved();
    }
    ledger.close();
    EXPECT_EQ(ledgerBytes(), row.written);
    struct stat after {};
    ASSERT_EQ(::stat(dir_.file("MSGDUPE.AKL").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino == before.st_ino, row.kept);
    EXPECT_EQ(strays(), Lines{});
  }
}

// The ledger may be as large as the read cap, line ends included.
TEST_F(Ledger, LedgerOverTheReadCapIsError14) {
  struct Row {
    std::string name;
    std::string bytes;
    int error;
  };
  const std::string line = std::string(98, 'k') + "\r\n";
  std::string full;
  while (full.size() + line.size() <= kLargestTextFile) full += line;
  full += std::string(kLargestTextFile - full.size() - 2, 'k') + "\r\n";
  const Row rows[] = {
      {"one line as long as the cap",
       std::string(kLargestTextFile - 2, 'k') + "\r\n", 0},
      {"lines up to the cap", full, 0},
      {"one byte more", full + "\x1A", error::kOutOfStringSpace},
  };
  for (const Row& row : rows) {
    dir_.write("MSGDUPE.AKL", row.bytes);
    SavedLedger ledger(host_, directory());
    EXPECT_EQ(failureNumber([&] { ledger.load(); }), row.error) << row.name;
    if (row.error == 0) {
      EXPECT_TRUE(ledger.contains(std::string(98, 'k'))) << row.name;
    }
    EXPECT_EQ(ledgerBytes(), row.bytes) << row.name;
  }
}

// A line of 1,000 file bytes: text, then CR LF.
std::string thousandByteKey(const std::string& text) {
  std::string key = text;
  key.resize(998, '.');
  return key;
}

// What a run records is measured in file bytes against the read cap: a key
// that would take the recorded ones beyond it is refused, however few old
// lines the ledger holds.
TEST_F(Ledger, KeyThatWouldTakeTheRecordedKeysOverTheCapIsError14) {
  std::string old;
  for (int i = 0; old.size() < kLargestTextFile / 2; ++i) {
    old += thousandByteKey("old " + std::to_string(i)) + "\r\n";
  }
  dir_.write("MSGDUPE.AKL", old);
  const size_t fit = kLargestTextFile / 1000;
  {
    SavedLedger ledger(host_, directory());
    ledger.load();
    ledger.openOutput();
    for (size_t i = 0; i < fit; ++i) {
      const std::string key = thousandByteKey("new " + std::to_string(i));
      ASSERT_EQ(failureNumber([&] { ledger.requireRoomFor(key); }), 0) << i;
      ledger.reserve(key);
      ledger.recordReserved();
    }
    const std::string next = thousandByteKey("new " + std::to_string(fit));
    EXPECT_EQ(failureNumber([&] { ledger.requireRoomFor(next); }),
              error::kOutOfStringSpace);
    EXPECT_EQ(
        failureNumber([&] { ledger.requireRoomFor(thousandByteKey("old 0")); }),
        error::kOutOfStringSpace);
    // A key recorded already takes no more room.
    EXPECT_EQ(
        failureNumber([&] { ledger.requireRoomFor(thousandByteKey("new 0")); }),
        0);
    ledger.close();
  }
  // Only the recorded keys fit; the next run loads them.
  EXPECT_EQ(ledgerBytes().size(), fit * 1000);
  SavedLedger next(host_, directory());
  next.load();
  EXPECT_TRUE(next.contains(thousandByteKey("new 0")));
  EXPECT_FALSE(next.contains(thousandByteKey("old 0")));
}

// A completed run, a stopped one (which closes too) and a failed one leave
// one ledger: the keys recorded, then the keys a killed run archived, then
// the old lines not recorded; the old lines that stand last go first where
// the whole would not fit in the read cap. A key reserved and not recorded
// keeps its old place, or none.
TEST_F(Ledger, OldLinesThatStandLastLeaveFirstWhenRoomRunsShort) {
  struct Row {
    std::string name;
    Lines archived;
    Lines recorded;
    Lines unrecorded;
    bool failed;
  };
  // As many old lines as the cap holds, but for a little.
  const size_t oldCount = kLargestTextFile / 1000 - 2;
  Lines oldLines;
  std::string old;
  for (size_t i = 0; i < oldCount; ++i) {
    oldLines.push_back(thousandByteKey("old " + std::to_string(i)));
    old += oldLines.back() + "\r\n";
  }
  const Row rows[] = {
      {"nothing new", {}, {oldLines[5]}, {}, false},
      {"new keys and an old one",
       {},
       {"new 1", oldLines[5], thousandByteKey("new 2"),
        thousandByteKey("new 3"), thousandByteKey("new 4")},
       {},
       false},
      {"archived by a killed run",
       {thousandByteKey("killed 1"), thousandByteKey("killed 2")},
       {thousandByteKey("new 1"), oldLines[5]},
       {},
       false},
      {"failed run",
       {},
       {thousandByteKey("new 1"), oldLines[5], thousandByteKey("new 2")},
       {thousandByteKey("lost 1"), oldLines[7], thousandByteKey("lost 2")},
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    dir_.write("MSGDUPE.AKL", old);
    {
      SavedLedger ledger(host_, directory());
      ledger.load();
      ledger.addArchivedKeys(row.archived);
      ledger.openOutput();
      for (const Lines* keys : {&row.recorded, &row.unrecorded}) {
        for (const std::string& key : *keys) {
          ledger.requireRoomFor(key);
          ledger.reserve(key);
          if (keys == &row.recorded) ledger.recordReserved();
        }
      }
      if (row.failed) {
        EXPECT_TRUE(ledger.keepAfterFailure());
      } else {
        ledger.close();
      }
    }
    std::string expected;
    for (const std::string& key : row.recorded) expected += key + "\r\n";
    Lines rest = row.archived;
    for (const std::string& line : oldLines) {
      if (std::find(row.recorded.begin(), row.recorded.end(), line) ==
          row.recorded.end()) {
        rest.push_back(line);
      }
    }
    for (const std::string& line : rest) {
      if (expected.size() + line.size() + 2 > kLargestTextFile) break;
      expected += line + "\r\n";
    }
    EXPECT_EQ(ledgerBytes(), expected);
    EXPECT_EQ(strays(), Lines{});
  }
}

TEST_F(Ledger, ReadOnlyLedgerCannotBeRewritten) {
  dir_.write("MSGDUPE.AKL", "OLD1\r\n");
  ASSERT_EQ(::chmod(dir_.file("MSGDUPE.AKL").c_str(), 0444), 0);
  {
    SavedLedger ledger(host_, directory());
    ledger.load();
    EXPECT_EQ(failureNumber([&] { ledger.openOutput(); }),
              error::kPathFileAccessError);
  }
  EXPECT_EQ(ledgerBytes(), "OLD1\r\n");
  EXPECT_EQ(strays(), Lines{});
}

// A key recorded in one run is found in the next, and still after that run
// has recorded it again; keys that read back as written are their own line.
TEST_F(Ledger, EveryKeyRoundTrips) {
  struct Row {
    std::string name;
    std::string key;
    bool writtenAsIs;
  };
  const Row rows[] = {
      {"NUL", "Jane\0Doe"s, false},
      {"only NUL", "\0"s, false},
      {"CR", "a\rb", false},
      {"LF", "a\nb", false},
      {"CR LF", "a\r\nb", false},
      {"LF CR", "a\n\rb", false},
      {"ends in CR", "ab\r", false},
      {"begins with LF", "\nab", false},
      {"0x1A",
       "a\x1A"
       "b",
       false},
      {"0x10 with NUL", "\x10\0"s, false},
      {"escape lookalike with NUL", "a\x10@\0"s, false},
      {"0x10 alone",
       "a\x10"
       "b",
       true},
      {"0x10 then @", "a\x10@", true},
      {"0xFE",
       "a\xFE"
       "b",
       true},
      {"high and control bytes", "J\xE1rg\xFF\x01\t", true},
      {"empty key", "", true},
      {"CR beyond the first 32 bytes", std::string(40, 'k') + "\r" + "z",
       false},
      {"long plain key", std::string(100, 'k'), true},
  };
  for (const Row& row : rows) {
    std::remove(dir_.file("MSGDUPE.AKL").c_str());
    recordRun({row.key});
    if (row.writtenAsIs) {
      EXPECT_EQ(ledgerBytes(), row.key + "\r\n") << row.name;
    }
    for (int run = 2; run <= 3; ++run) {
      SavedLedger ledger(host_, directory());
      ledger.load();
      EXPECT_TRUE(ledger.contains(row.key)) << row.name << ", run " << run;
      ledger.openOutput();
      ledger.reserve(row.key);
      ledger.recordReserved();
      ledger.close();
    }
  }
}

TEST_F(Ledger, KeysWithNulAreNotTakenForKeysWithout) {
  recordRun({"Jane\0Doe"s});
  SavedLedger ledger(host_, directory());
  ledger.load();
  EXPECT_FALSE(ledger.contains("JaneDoe"));
}

// A ledger kept after a failure instead of closed stands for the fatal-error
// exit: the ledger must then hold every line it held before and every key
// recorded.
TEST_F(Ledger, FailedRunKeepsOldLinesAndRecordedKeys) {
  struct Row {
    std::string name;
    std::string old;
    Lines oldLines;
  };
  const Row rows[] = {
      {"plain lines", "OLD1\r\nOLD2\r\n", {"OLD1", "OLD2"}},
      {"last line without line end", "OLD1\r\nOLD2", {"OLD1", "OLD2"}},
      {"last line ends in LF", "OLD1\r\nLAST\nLF\n", {"OLD1", "LAST\nLF\n"}},
      {"earlier line ends in LF", "X\n\0\rOLD2\r\n"s, {"X\n", "OLD2"}},
      {"line of LF and CR", "A\n\rB\r\nOLD2\r\n", {"A\n\rB", "OLD2"}},
      {"empty line", "OLD1\r\n\r\nOLD2\r\n", {"OLD1", "", "OLD2"}},
      {"0x1A cuts the old data",
       "OLD1\r\n\x1A"
       "junk\r\n",
       {"OLD1"}},
      {"no old lines", "", {}},
  };
  const Lines recorded = {"NEW1", "OLD2", "a\rb", "Jane\0Doe"s, "NEW1"};
  for (const Row& row : rows) {
    dir_.write("MSGDUPE.AKL", row.old);
    {
      SavedLedger ledger(host_, directory());
      ledger.load();
      ledger.openOutput();
      for (const std::string& key : recorded) {
        ledger.reserve(key);
        ledger.recordReserved();
      }
      EXPECT_TRUE(ledger.keepAfterFailure()) << row.name;
    }
    EXPECT_EQ(strays(), Lines{}) << row.name;
    SavedLedger next(host_, directory());
    next.load();
    const Lines entries = entriesOf(next.text());
    for (const std::string& line : row.oldLines) {
      EXPECT_TRUE(std::find(entries.begin(), entries.end(), line) !=
                  entries.end())
          << row.name << ": old line " << ::testing::PrintToString(line);
    }
    for (const std::string& key : recorded) {
      EXPECT_TRUE(next.contains(key))
          << row.name << ": key " << ::testing::PrintToString(key);
    }
  }
}

TEST_F(Ledger, WriteFaultAtCloseLeavesTheOldLedger) {
  struct Row {
    std::string name;
    uint64_t allowedBytes;
  };
  const Row rows[] = {
      {"no byte can be written", 0},
      {"disk fills within the first line", 3},
  };
  const std::string old = "OLD1\r\nOLD2\r\n";
  for (const Row& row : rows) {
    dir_.write("MSGDUPE.AKL", old);
    testing::FaultyHost host;
    host.failWritesAfter("MSGDUPE.AKL.", row.allowedBytes, ENOSPC);
    {
      SavedLedger ledger(host, directory());
      ledger.load();
      ledger.openOutput();
      ledger.reserve("NEW1");
      ledger.recordReserved();
      ledger.reserve("NEW2");
      ledger.recordReserved();
      EXPECT_EQ(failureNumber([&] { ledger.close(); }), error::kDiskFull)
          << row.name;
      EXPECT_EQ(ledgerBytes(), old) << row.name;
    }
    EXPECT_EQ(ledgerBytes(), old) << row.name;
    EXPECT_EQ(strays(), Lines{}) << row.name;
  }
}

}  // namespace
}  // namespace arklet
