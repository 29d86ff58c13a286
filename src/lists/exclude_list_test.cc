/*
 * Checks how the exclude list is loaded and matched, and how the files under it are read, created
 * and deleted. The Exclusions tests run load on a real EXCLUDE.AKL in the current directory, then
 * look at the stored text, at isExcluded and at what is left on disk. The ListFiles tests call
 * openListReader and deleteFile directly, which separates the reader's part from the deletion that
 * load adds.
 */
#include "lists/exclude_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "host/posix_host.h"
#include "host/run_failure.h"
#include "support/failure.h"
#include "support/temp_dir.h"
#include "textfile/text_reader.h"

namespace arklet {
namespace {

using namespace std::string_literals;
using testing::failureNumber;
using Names = std::vector<std::string>;

// The list lives in the current directory, so each test works inside its
// own scratch directory.
class Exclusions : public ::testing::Test {
 protected:
  testing::TempDir dir_;
  // Must stay below dir_, whose path it takes: members are built in order of declaration and
  // destroyed in reverse, so this one is gone before the directory object is.
  testing::InDirectory inDir_{dir_.path()};
  PosixHost host_;
};

TEST_F(Exclusions, LoadsNamesAndMatchesTheirEnds) {
  struct Row {
    std::string name;
    std::optional<std::string> bytes;  // nullopt: no file
    std::string text;
    Names excluded;
    Names kept;
    bool fileRemains;
  };
  // A sender matches when its upper-case form stands right before a "|": "mail" matches "BIG
  // ARCMAIL|", "Big" does not. An empty sender therefore matches as soon as one name is listed,
  // but not an empty list. The file is deleted when the reader is at its end at once, as with 0x1A
  // first, even if bytes follow; comments alone keep it. Literals are split after \x1A because a
  // following A or B would be read as part of the escape, and the s suffix keeps bytes after a
  // NUL.
  const Row rows[] = {
      {"no file: created and deleted",
       std::nullopt,
       "",
       {},
       {"ARCmail", ""},
       false},
      {"0 bytes: deleted", "", "", {}, {"ARCmail", ""}, false},
      {"0x1A first: deleted",
       "\x1A"
       "ARCmail\r\n",
       "",
       {},
       {"ARCmail", ""},
       false},
      {"only comments and empty lines",
       ";ARCmail\r\n\r\n;notices\r\n",
       "",
       {},
       {"ARCmail", ";ARCmail", ""},
       true},
      {"one name, any case",
       "ARCmail\r\n",
       "ARCMAIL|",
       {"ARCmail", "ARCMAIL", "arcmail"},
       {"ARCmai", "ARCmail2", "X ARCmail"},
       true},
      {"leading blank still matches",
       " ARCmail\r\n",
       " ARCMAIL|",
       {"ARCmail", " ARCmail"},
       {"ARCmail "},
       true},
      {"trailing blank matches no name",
       "ARCmail \r\n",
       "ARCMAIL |",
       {""},
       {"ARCmail", "mail"},
       true},
      {"blanks before ; make a name",
       "  ;notices\r\n",
       "  ;NOTICES|",
       {";notices", "  ;Notices"},
       {"x;notices"},
       true},
      {"LF ends a line",
       "Alpha\nBeta\nGamma",
       "ALPHA|BETA|GAMMA|",
       {"Alpha", "beta", "Gamma", ""},
       {"Alpha\nBeta", "Alph"},
       true},
      {"LF-only file ending in LF",
       "Alpha\nBeta\n",
       "ALPHA|BETA|",
       {"Alpha", "Beta"},
       {"Beta\n"},
       true},
      {"CR LF, CR and LF mixed",
       "Alpha\r\nBeta\rGamma\nDelta\r\n",
       "ALPHA|BETA|GAMMA|DELTA|",
       {"Alpha", "Beta", "Gamma", "Delta"},
       {"Beta\rGamma"},
       true},
      {"LF CR is two line ends",
       "Alpha\n\rBeta\n\n;comment\nGamma",
       "ALPHA|BETA|GAMMA|",
       {"Alpha", "Beta", "Gamma"},
       {"comment", ";comment"},
       true},
      {"CR LF LF: an empty line between",
       "Alpha\r\n\nBeta\r\n",
       "ALPHA|BETA|",
       {"Alpha", "Beta"},
       {},
       true},
      {"NUL between LF and CR",
       "Alpha\n\0\rBeta"s,
       "ALPHA|BETA|",
       {"Alpha", "Beta"},
       {},
       true},
      {"0x1A after a LF ends the names",
       "Alpha\n\x1A"
       "Beta\n",
       "ALPHA|",
       {"Alpha"},
       {"Beta"},
       true},
      {"NUL-only line ignored",
       "\0\0\r\nARCmail\r\n"s,
       "ARCMAIL|",
       {"ARCmail"},
       {},
       true},
      {"file of one NUL-only line stays",
       "\0\0\r\n"s,
       "",
       {},
       {"", "ARCmail"},
       true},
      {"accented letters not folded",
       "\x84sa\r\n",
       "\x84SA|",
       {"\x84sa"},
       {"\x8E"
        "SA"},
       true},
      {"tail of a name line matches",
       "Big ARCmail\r\n",
       "BIG ARCMAIL|",
       {"BIG ARCMAIL", "ARCmail", "mail"},
       {"Big"},
       true},
      {"empty From name with names listed",
       "Areafix\r\n",
       "AREAFIX|",
       {""},
       {},
       true},
      {"names, comment and empty line",
       "ARCmail\r\n;notices\r\n\r\nAreafix\r\n",
       "ARCMAIL|AREAFIX|",
       {"arcmail", "AreaFix"},
       {"notices", ";notices"},
       true},
      {"0x1A ends the names",
       "ARCmail\r\n\x1A"
       "Areafix\r\n",
       "ARCMAIL|",
       {"ARCmail"},
       {"Areafix"},
       true},
  };
  for (const Row& row : rows) {
    // Clears what the row before left, so that the row without bytes really starts with no file.
    // The plain name works because the test runs inside dir_.
    std::remove("EXCLUDE.AKL");
    if (row.bytes) dir_.write("EXCLUDE.AKL", *row.bytes);
    ExcludeList list;
    list.load(host_);
    EXPECT_EQ(list.text(), row.text) << row.name;
    for (const std::string& from : row.excluded) {
      EXPECT_TRUE(list.isExcluded(from))
          << row.name << ": " << ::testing::PrintToString(from);
    }
    for (const std::string& from : row.kept) {
      EXPECT_FALSE(list.isExcluded(from))
          << row.name << ": " << ::testing::PrintToString(from);
    }
    EXPECT_EQ(dir_.exists("EXCLUDE.AKL"), row.fileRemains) << row.name;
    // A row without bytes has nothing to compare with, and reading the empty optional would be
    // undefined.
    if (row.fileRemains && row.bytes) {
      EXPECT_EQ(dir_.read("EXCLUDE.AKL"), *row.bytes) << row.name;
    }
  }
}

TEST_F(Exclusions, FileNameFoundWithoutRegardToCase) {
  dir_.write("exclude.akl", "ARCmail\r\n");
  ExcludeList list;
  list.load(host_);
  EXPECT_TRUE(list.isExcluded("ARCmail"));
  // load must use the name it found; a second file in upper case would mean it had created its
  // own.
  EXPECT_FALSE(dir_.exists("EXCLUDE.AKL"));

  dir_.write("exclude.akl", "");
  ExcludeList empty;
  empty.load(host_);
  EXPECT_FALSE(dir_.exists("exclude.akl"));
  EXPECT_FALSE(dir_.exists("EXCLUDE.AKL"));
}

// Unlinking needs write access to the directory, not to the file, so the system alone would allow
// it: error 75 comes from the host's own refusal.
TEST_F(Exclusions, ReadOnlyEmptyFileCannotBeDeleted) {
  dir_.write("EXCLUDE.AKL", "");
  ASSERT_EQ(::chmod("EXCLUDE.AKL", 0444), 0);
  ExcludeList list;
  EXPECT_EQ(failureNumber([&] { list.load(host_); }),
            error::kPathFileAccessError);
  EXPECT_TRUE(dir_.exists("EXCLUDE.AKL"));
}

TEST_F(Exclusions, ListAsLargeAsTheReadCapLoadsAndOneByteMoreIsError14) {
  // Names of 126 bytes and their CR LF: the cap holds 65,536 of them.
  std::string names;
  // Each pass adds 128 bytes. The padding makes each name 126 long whatever its number: "Robot 0"
  // has 7 characters and gets 119 dots, "Robot 65535" has 11 and gets 115.
  for (int i = 0; names.size() < kLargestTextFile; ++i) {
    std::string name = "Robot " + std::to_string(i);
    name.resize(126, '.');
    names += name + "\r\n";
  }
  // The loop would overshoot if the cap were no multiple of 128, and the list would then no longer
  // be exactly at the limit.
  ASSERT_EQ(names.size(), kLargestTextFile);
  dir_.write("EXCLUDE.AKL", names);
  ExcludeList list;
  list.load(host_);
  EXPECT_TRUE(list.isExcluded("Robot 0" + std::string(119, '.')));
  EXPECT_TRUE(list.isExcluded("Robot 65535" + std::string(115, '.')));
  // Counting starts at 0, so 65535 is the last name written and 65536 the first that is not there.
  EXPECT_FALSE(list.isExcluded("Robot 65536" + std::string(115, '.')));

  dir_.write("EXCLUDE.AKL", names + "x");
  ExcludeList over;
  EXPECT_EQ(failureNumber([&] { over.load(host_); }), error::kOutOfStringSpace);
}

// The files of the lists: read by the list reader, and an empty exclude
// list deleted.
class ListFiles : public ::testing::Test {
 protected:
  // A full path, so these tests do not depend on the current directory.
  std::string path() const { return dir_.file("TEXT"); }

  testing::TempDir dir_;
  PosixHost host_;
};

TEST_F(ListFiles, ListReaderCreatesAMissingFileAndLeavesOthersAlone) {
  EXPECT_TRUE(openListReader(host_, path()).atEnd());
  // The reader leaves the empty file in place; deleting it is the work of ExcludeList::load.
  ASSERT_TRUE(dir_.exists("TEXT"));
  EXPECT_EQ(dir_.read("TEXT"), "");

  // 0x1A ends the text without being part of the line, and no line end is needed before it.
  // Reading must leave the byte in the file.
  dir_.write("TEXT", "keep\x1A");
  EXPECT_EQ(openListReader(host_, path()).readLine(), "keep");
  ASSERT_EQ(::chmod(path().c_str(), 0444), 0);
  EXPECT_EQ(openListReader(host_, path()).readLine(), "keep");
  EXPECT_EQ(dir_.read("TEXT"), "keep\x1A");

  // Only the file itself is created when missing, not a directory on the way to it.
  EXPECT_EQ(failureNumber([&] { openListReader(host_, dir_.file("NO/TEXT")); }),
            error::kPathNotFound);
}

TEST_F(ListFiles, DeleteFile) {
  dir_.write("TEXT", "x");
  std::unique_ptr<File> file = host_.openOrCreate(path());
  host_.deleteFile(path(), *file);
  EXPECT_FALSE(dir_.exists("TEXT"));

  dir_.write("TEXT", "x");
  ASSERT_EQ(::chmod(path().c_str(), 0444), 0);
  // Opening a read-only file succeeds and stands outside the check below, so the error can only
  // come from deleteFile.
  file = host_.openOrCreate(path());
  EXPECT_EQ(failureNumber([&] { host_.deleteFile(path(), *file); }),
            error::kPathFileAccessError);
  EXPECT_TRUE(dir_.exists("TEXT"));
}

}  // namespace
}  // namespace arklet
