#include "textfile/plain_bytes.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace arklet {
namespace {

// The bytes a text holds, the rare ones among them: the four that end plain
// bytes, others below 0x20 that do not, and the bytes around 0x20 and 0x80
// where a comparison of signed or unsigned bytes would go wrong.
constexpr char kAlphabet[] = {'a',    'z',    ' ',    '\0',   '\n',   '\r',
                              '\x1A', '\t',   '\x01', '\x1F', '\x1B', '\x19',
                              '\x7F', '\x80', '\x8D', '\x9A', '\xFF'};

// The fast copy stops where the byte-by-byte one stops and copies the same
// bytes, from any start, for any count and limit, with a rare byte anywhere
// or nowhere, and writes nothing beyond the count it was given.
TEST(PlainBytes, CopiesWhatTheByteByByteFormCopies) {
  std::mt19937 random(16);
  for (int round = 0; round < 20000; ++round) {
    const size_t length = random() % 150;
    std::string in(length, 'p');
    // From no rare byte at all to one in every other byte.
    const unsigned rareOneIn = 2 + random() % 80;
    for (char& c : in) {
      if (random() % rareOneIn == 0) {
        c = kAlphabet[random() % sizeof kAlphabet];
      }
    }
    const size_t start = random() % (length + 1);
    const size_t n = length - start;
    const size_t limit = random() % 2 == 0 ? n : random() % (n + 40);
    std::string fast(length + 40, '#');
    std::string plain(length + 40, '#');
    const size_t fastCount =
        copyPlainBytes(in.data() + start, n, limit, fast.data());
    const size_t plainCount =
        copyPlainBytesByByte(in.data() + start, n, limit, plain.data());
    const std::string what = testing::PrintToString(in) + " from " +
                             std::to_string(start) + ", limit " +
                             std::to_string(limit);
    ASSERT_EQ(fastCount, plainCount) << what;
    EXPECT_EQ(fast.substr(0, fastCount), plain.substr(0, plainCount)) << what;
    EXPECT_EQ(fast.substr(n), std::string(fast.size() - n, '#'))
        << "written beyond the count given: " << what;
  }
}

}  // namespace
}  // namespace arklet
