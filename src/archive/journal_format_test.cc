/*
 * Checks the journal's text format from both sides: the checksum against fixed values and a second
 * implementation, and the entries by building them, joining them into one text and parsing it
 * back. Each table row joins entries, some cut short or changed, and states which keys, position
 * and valid length parseJournal() must give.
 */
#include "archive/journal_format.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/plain_checksum.h"

namespace arklet {
namespace {

using testing::plainChecksum;

TEST(JournalFormat, ChecksumIsTheCrc32OfIeee8023) {
  EXPECT_EQ(entryChecksum(""), 0u);
  EXPECT_EQ(entryChecksum("123456789"), 0xCBF43926u);
  EXPECT_EQ(entryChecksum("The quick brown fox jumps over the lazy dog"),
            0x414FA339u);
  // Every length up to a few steps of eight bytes, from every offset within
  // one, over all byte values.
  std::mt19937 random(11);
  std::string bytes(96, '\0');
  // The cast keeps the low eight bits of each number; the fixed seed gives the same bytes on every
  // run, so a failure repeats.
  for (char& c : bytes) c = char(random());
  for (size_t from = 0; from < 8; ++from) {
    // Length 0 is included, and the longest part always reaches the end of the bytes: 96 from
    // offset 0, 89 from offset 7.
    for (size_t length = 0; from + length <= bytes.size(); ++length) {
      const std::string_view part =
          std::string_view(bytes).substr(from, length);
      EXPECT_EQ(entryChecksum(part), plainChecksum(part))
          << "from " << from << ", " << length << " bytes";
    }
  }
}

TEST(JournalFormat, EntriesReadBackAsWrittenUpToTheFirstTornOne) {
  const FileIdentity netmail{7, 11};
  const FileIdentity other{7, 12};
  const FileIdentity archive{8, 20};
  const std::string run = runEntry(netmail, archive, 5, 6);
  const auto keyEntry = [](uint64_t end, std::string_view key) {
    std::string entry;
    appendKeyEntry(entry, end, key);
    return entry;
  };
  const std::string first = keyEntry(100, "Sysop\x81Hello");
  // The length is passed because the key begins with a NUL, at which a plain literal would end.
  const std::string second = keyEntry(180, std::string("\0\xFF", 2));
  // A batch's entries are appended one after another to one text.
  std::string both = first;
  appendKeyEntry(both, 180, std::string("\0\xFF", 2));
  EXPECT_EQ(both, first + second);
  const std::string carried = carriedKeyEntry(other, "theirs");
  struct Row {
    const char* name;
    std::string text;
    std::vector<std::string> keys;
    uint64_t start;  // of the position the text leaves
    uint64_t valid;  // bytes of whole entries
  };
  std::string damaged = second;
  // One bit flips and the size stays the same, so only the content can give the damage away. The
  // whole entry placed behind it must not be read either.
  damaged[3] ^= 1;
  const Row rows[] = {
      {"a run and its keys",
       run + first + second,
       {"Sysop\x81Hello", std::string("\0\xFF", 2)},
       180,
       run.size() + first.size() + second.size()},
      {"last entry torn",
       run + first + second.substr(0, second.size() - 1),
       {"Sysop\x81Hello"},
       100,
       run.size() + first.size()},
      {"a changed byte ends the entries",
       run + first + damaged + carried,
       {"Sysop\x81Hello"},
       100,
       run.size() + first.size()},
      {"done entry drops the keys before it",
       run + first + doneEntry(netmail),
       {},
       100,
       run.size() + first.size() + doneEntry(netmail).size()},
      {"a K entry without a run counts for nothing", first, {}, 0, 0},
  };
  for (const Row& row : rows) {
    const JournalContents contents = parseJournal(row.text);
    std::vector<std::string> keys;
    for (const auto& [dir, key] : contents.keys) {
      // Also catches a parser that skips the damaged entry: the carried key behind it belongs to
      // another directory.
      EXPECT_EQ(dir, netmail) << row.name;
      keys.push_back(key);
    }
    EXPECT_EQ(keys, row.keys) << row.name;
    EXPECT_EQ(contents.validLength, row.valid) << row.name;
    if (row.valid == 0) {
      EXPECT_FALSE(contents.run) << row.name;
      continue;
    }
    // Stops the test here, before the run is dereferenced below.
    ASSERT_TRUE(contents.run) << row.name;
    EXPECT_EQ(contents.run->archive, archive) << row.name;
    // The last record's end, or the run's start without records: keys ending at 100 and 180 leave
    // 180.
    const uint64_t next = contents.records.empty()
                              ? contents.run->start
                              : contents.records.back().end;
    EXPECT_EQ(next, row.start) << row.name;
  }
  // The keys of other directories stay theirs.
  const JournalContents carriedOnly = parseJournal(carried);
  ASSERT_EQ(carriedOnly.keys.size(), 1u);
  EXPECT_EQ(carriedOnly.keys[0].first, other);
  EXPECT_EQ(carriedOnly.keys[0].second, "theirs");
}

}  // namespace
}  // namespace arklet
