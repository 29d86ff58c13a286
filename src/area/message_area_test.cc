#include "area/message_area.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/damaged_message.h"
#include "host/posix_host.h"
#include "host/run_failure.h"
#include "support/temp_dir.h"

namespace arklet {
namespace {

using testing::TempDir;

TEST(MessageArea, NumberTextHasNoBlanksOrLeadingZeros) {
  const std::vector<std::pair<int16_t, std::string>> cases = {
      {1, "1"}, {32767, "32767"}, {0, "0"}, {-5, "-5"}, {-32768, "-32768"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(numberText(value), text) << value;
  }
}

TEST(MessageArea, MessageNumberReadsTheTextBeforeTheFirstDot) {
  const std::vector<std::pair<std::string, int16_t>> cases = {
      {"7.MSG", 7},           {"0007.MSG", 7},  {"ABC.MSG", 0},
      {"-3.MSG", -3},         {"12A.MSG", 12},  {" 5.MSG", 5},
      {"\t\n 5.MSG", 5},      {"+5.MSG", 5},    {"-.MSG", 0},
      {"+.MSG", 0},           {"+-5.MSG", 0},   {"5-3.MSG", 5},
      {"1 2.MSG", 1},         {"7.MSG.MSG", 7}, {"32767.MSG", 32767},
      {"-32768.MSG", -32768}, {"-0.MSG", 0},    {"00032767.MSG", 32767},
  };
  for (const auto& [name, number] : cases) {
    EXPECT_EQ(messageNumber(name), number) << name;
  }
}

TEST(MessageArea, MessageNumberOutside16BitsIsNone) {
  for (const std::string name :
       {"32768.MSG", "-32769.MSG", "40000.MSG", "-40000.MSG",
        "99999999999999999999.MSG", "65536.MSG", "0040000.MSG"}) {
    EXPECT_EQ(messageNumber(name), std::nullopt) << name;
  }
}

// The area of a temporary directory, scanned.
struct ScannedArea {
  explicit ScannedArea(const TempDir& tmp)
      : directory(tmp.path() + "/"), area(search, directory) {
    area.scan();
  }
  // The entries visited, in turn, each as the directory holds it; one
  // skipped as damaged with "damaged " before it, its reason kept in
  // reasons under its entry.
  std::vector<std::string> visited() {
    std::vector<std::string> entries;
    area.visitMessages(
        [&](const std::string& path) {
          EXPECT_EQ(path.substr(0, directory.size()), directory);
          entries.push_back(path.substr(directory.size()));
        },
        [&](const DamagedMessage& damage) {
          EXPECT_EQ(damage.file().substr(0, directory.size()), directory);
          const std::string entry = damage.file().substr(directory.size());
          reasons[entry] = {damage.number(), damage.reason()};
          entries.push_back("damaged " + entry);
        });
    return entries;
  }

  PosixHost host;
  DirectorySearch search{host};
  std::string directory;
  MessageArea area;
  std::map<std::string, std::pair<int, std::string>> reasons;
};

const std::pair<int, std::string> kOutOfRange{error::kOverflow,
                                              "message number out of range"};
const std::pair<int, std::string> kZero{error::kBadFileName,
                                        "message number 0 is never visited"};
const std::pair<int, std::string> kNegative{error::kBadFileName,
                                            "negative message number"};

// Hundreds of numbers from the whole 16-bit range, written in a scrambled
// order so that the directory lists them so, some in lower case and some
// in two or three ways: the visit goes by number, and visits every name of
// a number, in the order of their bytes.
TEST(MessageArea, VisitGoesByNumberWhateverOrderTheDirectoryListsIn) {
  TempDir tmp;
  std::vector<std::pair<int, std::string>> expected;
  const auto add = [&](int number, const std::string& name) {
    tmp.write(name, "x");
    expected.emplace_back(number, name);
  };
  for (int i = 0; i < 600; ++i) {
    const int number = i * 7919 % 32767 + 1;
    const std::string text = std::to_string(number);
    if (i % 5 == 1) {
      add(number, text + ".msg");
    } else {
      if (i % 7 == 2) add(number, text + ".Msg");
      add(number, text + ".MSG");
      if (i % 7 == 3) add(number, text + ".msg");
      if (i % 7 == 4) add(number, text + ".msG");
    }
  }
  std::sort(expected.begin(), expected.end());
  std::vector<std::string> wanted;
  for (const auto& [number, entry] : expected) wanted.push_back(entry);
  ScannedArea scanned(tmp);
  const MessageArea& area = scanned.area;
  EXPECT_EQ(scanned.visited(), wanted);
  EXPECT_EQ(area.highestNumber(), expected.back().first);
}

struct Link {
  std::string name;
  std::string target;
};

struct ScanCase {
  const char* name;
  std::vector<std::string> files;
  std::vector<std::string> directories;
  std::vector<Link> links;
  // How many names the scan counts.
  int64_t found;
  int16_t highest;
  // The entries visited, in this order.
  std::vector<std::string> visited;
};

TEST(MessageArea, ScanCountsEveryNameAndVisitsExactNumberNames) {
  const std::vector<ScanCase> cases = {
      {"empty directory", {}, {}, {}, 0, 0, {}},
      {"only 1.MSG", {"1.MSG"}, {}, {}, 1, 1, {"1.MSG"}},
      {"ascending order",
       {"5.MSG", "1.MSG", "2.MSG"},
       {},
       {},
       3,
       5,
       {"1.MSG", "2.MSG", "5.MSG"}},
      {"numbers above 9 in number order",
       {"10.MSG", "9.MSG", "100.MSG"},
       {},
       {},
       3,
       100,
       {"9.MSG", "10.MSG", "100.MSG"}},
      {"leading zeros", {"0007.MSG"}, {}, {}, 1, 7, {}},
      {"1 and 01", {"1.MSG", "01.MSG"}, {}, {}, 2, 1, {"1.MSG"}},
      {"names that are no numbers",
       {"ABC.MSG", "-3.MSG", "12A.MSG"},
       {},
       {},
       3,
       12,
       {"damaged -3.MSG"}},
      {"only negative", {"-3.MSG"}, {}, {}, 1, 0, {"damaged -3.MSG"}},
      {"0.MSG is damaged", {"0.MSG"}, {}, {}, 1, 0, {"damaged 0.MSG"}},
      {"highest possible number",
       {"32767.MSG"},
       {},
       {},
       1,
       32767,
       {"32767.MSG"}},
      {"five digits",
       {"10000.MSG", "99.MSG"},
       {},
       {},
       2,
       10000,
       {"99.MSG", "10000.MSG"}},
      {"letter among the digits", {"1A2.MSG", "2B.MSG"}, {}, {}, 2, 2, {}},
      {"directory not counted", {"1.MSG"}, {"9.MSG"}, {}, 1, 1, {"1.MSG"}},
      {"lower case visited by its real name",
       {"7.msg"},
       {},
       {},
       1,
       7,
       {"7.msg"}},
      {"mixed case", {"3.Msg", "abc.msg"}, {}, {}, 2, 3, {"3.Msg"}},
      {"every spelling of a number",
       {"7.msg", "7.MSG"},
       {},
       {},
       2,
       7,
       {"7.MSG", "7.msg"}},
      {"hidden names not counted",
       {".5.MSG", "1.MSG"},
       {},
       {},
       1,
       1,
       {"1.MSG"}},
      {"only names ending in .MSG counted",
       {"7.MSGX", "8.MS", "MSGDUPE.AKL", "9MSG", "6.MSG.BAK", "MSG"},
       {},
       {},
       0,
       0,
       {}},
      {"a name ending in .MSG twice", {"7.MSG.MSG"}, {}, {}, 1, 7, {}},
      {"links followed",
       {"data.bin"},
       {"sub"},
       {{"3.MSG", "data.bin"}, {"4.MSG", "missing"}, {"6.MSG", "sub"}},
       1,
       3,
       {"3.MSG"}},
  };
  for (const ScanCase& row : cases) {
    TempDir tmp;
    for (const std::string& file : row.files) tmp.write(file, "x");
    for (const std::string& dir : row.directories) tmp.mkdir(dir);
    for (const Link& link : row.links) {
      ASSERT_EQ(::symlink(link.target.c_str(), tmp.file(link.name).c_str()), 0)
          << row.name;
    }
    ScannedArea scanned(tmp);
    const MessageArea& area = scanned.area;
    const std::vector<std::string> visited = scanned.visited();
    EXPECT_EQ(area.totalFound(), row.found) << row.name;
    EXPECT_EQ(area.highestNumber(), row.highest) << row.name;
    EXPECT_EQ(visited, row.visited) << row.name;
  }
}

TEST(MessageArea, MissingDirectoryLooksEmpty) {
  TempDir tmp;
  PosixHost host;
  DirectorySearch search(host);
  MessageArea area(search, tmp.path() + "/missing/");
  area.scan();
  EXPECT_EQ(area.totalFound(), 0);
  EXPECT_EQ(area.highestNumber(), 0);
  area.visitMessages(
      [](const std::string& path) { ADD_FAILURE() << "visited " << path; },
      [](const DamagedMessage& damage) {
        ADD_FAILURE() << "skipped " << damage.file();
      });
}

// A name whose number does not fit 16 bits, in the exact message form or
// not, of five digits or more, is counted but raises no highest number, and
// is skipped as damaged where its number would come in the visit.
TEST(MessageArea, NumberOutOfRangeIsCountedAndSkippedInItsPlace) {
  TempDir tmp;
  for (const char* name :
       {"2.MSG", "40001.Msg", "1.MSG", "-40000.MSG", "32768.MSG", "99999.MSG",
        "100000.MSG", "0040000.MSG", "-99999999999.MSG", "-32769.MSG",
        "65536.msg", "ABC.MSG", "-32768.MSG"}) {
    tmp.write(name, "x");
  }
  ScannedArea scanned(tmp);
  EXPECT_EQ(scanned.area.totalFound(), 13);
  EXPECT_EQ(scanned.area.highestNumber(), 2);
  EXPECT_EQ(
      scanned.visited(),
      (std::vector<std::string>{
          "damaged -99999999999.MSG", "damaged -40000.MSG",
          "damaged -32769.MSG", "damaged -32768.MSG", "1.MSG", "2.MSG",
          "damaged 32768.MSG", "damaged 0040000.MSG", "damaged 40001.Msg",
          "damaged 65536.msg", "damaged 99999.MSG", "damaged 100000.MSG"}));
  for (const auto& [entry, reason] : scanned.reasons) {
    EXPECT_EQ(reason, entry == "-32768.MSG" ? kNegative : kOutOfRange) << entry;
  }
}

// Every name of the exact message form is visited or reported: two names
// of one number in the order of their bytes, and a number the visit from 1
// up never reaches (0, negative) as damaged, in ascending number order
// before the first message. A name of any other form is counted, may raise
// the highest number, and is neither.
TEST(MessageArea, EveryNameOfTheMessageFormIsVisitedOrReported) {
  TempDir tmp;
  for (const char* name :
       {"7.msg", "0.MSG", "-1.MSG", "40000.MSG", "7.MSG", "1.MSG", "-1.msg",
        "-32768.MSG", "-40000.MSG", "+6.MSG", "-0.MSG", "-01.MSG", "007.MSG",
        "ABC.MSG", "0.msg"}) {
    tmp.write(name, "x");
  }
  ScannedArea scanned(tmp);
  EXPECT_EQ(scanned.area.totalFound(), 15);
  EXPECT_EQ(scanned.area.highestNumber(), 7);
  EXPECT_EQ(scanned.visited(),
            (std::vector<std::string>{
                "damaged -40000.MSG", "damaged -32768.MSG", "damaged -1.MSG",
                "damaged -1.msg", "damaged 0.MSG", "damaged 0.msg", "1.MSG",
                "7.MSG", "7.msg", "damaged 40000.MSG"}));
  const std::map<std::string, std::pair<int, std::string>> reasons = {
      {"-40000.MSG", kOutOfRange},
      {"-32768.MSG", kNegative},
      {"-1.MSG", kNegative},
      {"-1.msg", kNegative},
      {"0.MSG", kZero},
      {"0.msg", kZero},
      {"40000.MSG", kOutOfRange},
  };
  EXPECT_EQ(scanned.reasons, reasons);
}

TEST(MessageArea, OnlyNamesOutOfRangeLeaveTheHighestNumberAtZero) {
  TempDir tmp;
  tmp.write("40000.MSG", "x");
  ScannedArea scanned(tmp);
  EXPECT_EQ(scanned.area.totalFound(), 1);
  EXPECT_EQ(scanned.area.highestNumber(), 0);
  EXPECT_EQ(scanned.visited(), std::vector<std::string>{"damaged 40000.MSG"});
}

// Names of 255 bytes, the longest a directory holds, hundreds of them: each
// is counted, and each one skipped is handed out whole, in its place.
TEST(MessageArea, LongNamesAreKeptWhole) {
  TempDir tmp;
  // 255 bytes: the sign, a 1, zeros, the index and ".MSG".
  const auto longNumber = [](bool negative, int index) {
    const std::string digits = std::to_string(1000 + index);
    const size_t zeros = 255 - negative - 1 - digits.size() - 4;
    return std::string(negative ? "-" : "") + "1" + std::string(zeros, '0') +
           digits + ".MSG";
  };
  std::vector<std::string> below;
  std::vector<std::string> above;
  for (int i = 0; i < 200; ++i) {
    // Written in a scrambled order.
    const int index = i * 37 % 200;
    const std::string digits = std::to_string(1000 + index);
    tmp.write(std::string(251 - digits.size(), 'A') + digits + ".MSG", "x");
    tmp.write(longNumber(false, index), "x");
    if (index < 50) tmp.write(longNumber(true, index), "x");
  }
  for (int index = 49; index >= 0; --index) {
    below.push_back("damaged " + longNumber(true, index));
  }
  for (int index = 0; index < 200; ++index) {
    above.push_back("damaged " + longNumber(false, index));
  }
  tmp.write("7.msg", "x");
  tmp.write("7.MSG", "x");
  ScannedArea scanned(tmp);
  EXPECT_EQ(scanned.area.totalFound(), 452);
  EXPECT_EQ(scanned.area.highestNumber(), 7);
  std::vector<std::string> expected = below;
  expected.push_back("7.MSG");
  expected.push_back("7.msg");
  expected.insert(expected.end(), above.begin(), above.end());
  EXPECT_EQ(scanned.visited(), expected);
  EXPECT_EQ(scanned.reasons.size(), 250);
  for (const auto& [entry, reason] : scanned.reasons) {
    EXPECT_EQ(entry.size(), 255);
    EXPECT_EQ(reason, kOutOfRange) << entry;
  }
}

}  // namespace
}  // namespace arklet
