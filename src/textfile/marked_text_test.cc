#include "textfile/marked_text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace arklet {
namespace {

constexpr char kMark = '\xFE';

// What a lookup must answer: whether the text holds pattern and the mark.
bool searched(const std::string& text, const std::string& pattern) {
  return text.find(pattern + kMark) != std::string::npos;
}

TEST(MarkedText, FindsAPatternWhereverTheTextHoldsItBeforeAMark) {
  struct Row {
    const char* name;
    std::vector<std::string> entries;
    std::string pattern;
    bool found;
  };
  const std::vector<Row> rows = {
      {"a whole entry", {"abc", "def"}, "def", true},
      {"the tail of an entry", {"xxabc"}, "abc", true},
      {"the head of an entry only", {"abcxx"}, "abc", false},
      {"across two entries",
       {"ab", "cd"},
       std::string("ab") + kMark + "cd",
       true},
      {"an empty pattern in a text of entries", {"a"}, "", true},
      {"an empty pattern in an empty text", {}, "", false},
      {"an empty entry", {""}, "", true},
      {"nothing like it", {"abc"}, "abd", false},
      {"longer than every entry", {"bc"}, "abc", false},
      {"high bytes", {"\x8D\xE1"}, "\xE1", true},
  };
  for (const Row& row : rows) {
    MarkedText text(kMark);
    for (const std::string& entry : row.entries) text.add(entry);
    EXPECT_EQ(text.contains(row.pattern), row.found) << row.name;
    EXPECT_EQ(searched(text.text(), row.pattern), row.found) << row.name;
  }
}

// The index answers as reading the text does, for texts and patterns made
// of a few bytes, the mark among them, so that tails, repeats and patterns
// that span entries all occur; a byte above 0x7F orders after the letters,
// as the index sorts them.
TEST(MarkedText, TheIndexAnswersAsReadingTheTextDoes) {
  std::mt19937 random(7);
  const std::string alphabet = std::string("ab\xE1") + kMark;
  const auto word = [&](size_t most) {
    std::string text(random() % (most + 1), 'a');
    for (char& c : text) c = alphabet[random() % alphabet.size()];
    return text;
  };
  for (int round = 0; round < 300; ++round) {
    MarkedText text(kMark);
    const int entries = int(random() % 6);
    for (int n = 0; n < entries; ++n) text.add(word(4));
    for (int probe = 0; probe < 30; ++probe) {
      const std::string pattern = word(5);
      ASSERT_EQ(text.contains(pattern), searched(text.text(), pattern))
          << "text " << ::testing::PrintToString(text.text()) << ", pattern "
          << ::testing::PrintToString(pattern);
    }
    // A pattern looked up again, after the text changed too, answers as
    // reading the text does: an answer is remembered only for the text it
    // was found in.
    for (int probe = 0; probe < 10; ++probe) {
      const std::string pattern = word(5);
      const bool before = text.contains(pattern);
      ASSERT_EQ(text.contains(pattern), before);
      text.add(word(4));
      ASSERT_EQ(text.contains(pattern), searched(text.text(), pattern))
          << "text " << ::testing::PrintToString(text.text()) << ", pattern "
          << ::testing::PrintToString(pattern);
    }
    // A copy answers the same, and a change is seen by the next lookup.
    MarkedText copy = text;
    copy.add("zz");
    EXPECT_TRUE(copy.contains("z"));
    EXPECT_EQ(text.contains("z"), false);
  }
}

// Patterns about as long as the tails hashed, and longer: the tails of
// entries, with a byte in front or one byte changed, answer as reading the
// text does, whether an entry ends in their last bytes or not.
TEST(MarkedText, LongPatternsAnswerAsReadingTheTextDoes) {
  std::mt19937 random(11);
  constexpr size_t kTail = MarkedText::kTailBytes;
  const std::string alphabet = "ab\xE1";
  const auto word = [&](size_t least, size_t most) {
    std::string text(least + random() % (most - least + 1), 'a');
    for (char& c : text) c = alphabet[random() % alphabet.size()];
    return text;
  };
  for (int round = 0; round < 100; ++round) {
    MarkedText text(kMark);
    std::vector<std::string> entries;
    const int count = 1 + int(random() % 40);
    for (int n = 0; n < count; ++n) {
      entries.push_back(word(kTail - 2, kTail + 6));
      text.add(entries.back());
    }
    for (int probe = 0; probe < 40; ++probe) {
      const std::string& entry = entries[random() % entries.size()];
      // The whole entry or a tail a few bytes shorter.
      std::string pattern = entry.substr(random() % 4);
      switch (random() % 4) {
        case 0:
          pattern = word(0, 1) + pattern;
          break;
        case 1:
          pattern[random() % pattern.size()] ^= 1;
          break;
        case 2:
          pattern = word(kTail - 1, kTail + 6);
          break;
        default:
          break;
      }
      ASSERT_EQ(text.contains(pattern), searched(text.text(), pattern))
          << "text " << ::testing::PrintToString(text.text()) << ", pattern "
          << ::testing::PrintToString(pattern);
    }
  }
}

// A text of many equal entries, as a ledger of keys made of the mark gives,
// and patterns that span them: each is found or not from the entries of
// its rarest part, with the answer reading the text gives.
TEST(MarkedText, PatternsSpanningManyEqualEntriesAnswerAsTheTextReads) {
  MarkedText text(kMark);
  for (int n = 0; n < 2000; ++n) {
    text.add(std::string(3, kMark) + (n % 2 == 0 ? "a" : ""));
  }
  const std::string m(1, kMark);
  const std::vector<std::string> patterns = {
      m + m + m,
      "a" + m + m,
      "a" + m + "a",
      m + "a" + m + m,
      "b" + m,
      "a" + m + m + m + "a" + m + m + m + m,
      std::string(9, kMark)};
  for (const std::string& pattern : patterns) {
    EXPECT_EQ(text.contains(pattern), searched(text.text(), pattern))
        << ::testing::PrintToString(pattern);
  }
}

}  // namespace
}  // namespace arklet
