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

// The fast copy stops where the byte-by-byte one stops, copies the same
// bytes and writes nothing beyond the count it was given, from any start
// and for any count, with a rare byte anywhere or nowhere.
TEST(PlainBytes, CopiesWhatTheByteByByteFormCopies) {
  std::mt19937 random(16);
  for (int round = 0; round < 20000; ++round) {
    const size_t length = random() % 100;
    std::string in(length, 'p');
    // From no rare byte at all to one in every other byte.
    const unsigned rareOneIn = 2 + random() % 60;
    for (char& c : in) {
      if (random() % rareOneIn == 0) {
        c = kAlphabet[random() % sizeof kAlphabet];
      }
    }
    const size_t start = length == 0 ? 0 : random() % (length + 1);
    const size_t n = length - start;
    std::string fast(length + 16, '#');
    std::string plain(length + 16, '#');
    const size_t fastCount = copyPlainBytes(in.data() + start, n, fast.data());
    const size_t plainCount =
        copyPlainBytesByByte(in.data() + start, n, plain.data());
    ASSERT_EQ(fastCount, plainCount)
        << "input " << testing::PrintToString(in) << " from " << start;
    EXPECT_EQ(fast.substr(0, fastCount), plain.substr(0, plainCount));
    EXPECT_EQ(fast.substr(n), std::string(fast.size() - n, '#'))
        << "written beyond the count given, input "
        << testing::PrintToString(in);
  }
}

}  // namespace
}  // namespace arklet
