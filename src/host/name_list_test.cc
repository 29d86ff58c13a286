#include "host/name_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace arklet {
namespace {

std::vector<std::string> namesOf(const NameList& list) {
  std::vector<std::string> names;
  for (size_t i = 0; i < list.size(); ++i) {
    const std::string_view name = list[i];
    // Each name is a C string of its own length.
    EXPECT_EQ(std::strlen(name.data()), name.size()) << name;
    names.emplace_back(name);
  }
  return names;
}

// Names of one byte and of 255 bytes side by side, so that a name cut short
// or run into its neighbour shows.
const std::vector<std::string> kNames = {
    "1.MSG", std::string(255, 'L'), "a", "22.msg", std::string(250, 'M'), "b",
};

TEST(NameList, HoldsEveryNameWholeInItsOrder) {
  NameList list;
  EXPECT_TRUE(list.empty());
  for (const std::string& name : kNames) list.add(name);
  EXPECT_EQ(list.size(), kNames.size());
  EXPECT_EQ(namesOf(list), kNames);
}

TEST(NameList, KeepIfKeepsTheChosenNamesInTheirOrder) {
  struct Case {
    const char* name;
    std::vector<bool> keep;
  };
  const std::vector<Case> cases = {
      {"all", {true, true, true, true, true, true}},
      {"none", {false, false, false, false, false, false}},
      {"all but the first", {false, true, true, true, true, true}},
      {"all but the last", {true, true, true, true, true, false}},
      {"every other", {false, true, false, true, false, true}},
      {"a long name moved over short ones",
       {true, false, false, false, true, true}},
      {"only the last", {false, false, false, false, false, true}},
  };
  for (const Case& row : cases) {
    NameList list;
    for (const std::string& name : kNames) list.add(name);
    std::vector<std::string> expected;
    std::vector<size_t> seen;
    for (size_t i = 0; i < kNames.size(); ++i) {
      if (row.keep[i]) expected.push_back(kNames[i]);
    }
    list.keepIf([&](size_t i, std::string_view name) {
      EXPECT_EQ(name, kNames[i]) << row.name;
      seen.push_back(i);
      return bool(row.keep[i]);
    });
    EXPECT_EQ(seen, (std::vector<size_t>{0, 1, 2, 3, 4, 5})) << row.name;
    EXPECT_EQ(namesOf(list), expected) << row.name;
    // The list goes on taking names after them.
    list.add("9.MSG");
    expected.push_back("9.MSG");
    EXPECT_EQ(namesOf(list), expected) << row.name;
  }
}

}  // namespace
}  // namespace arklet
