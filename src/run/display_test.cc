/*
 * Checks the bytes displayText gives for a terminal in two ways. A table compares chosen texts
 * with their exact output for both charsets, and a sweep over all 256 byte values checks only the
 * ranges the output may fall in, which covers bytes the table does not list.
 */
#include "run/display.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace arklet {
namespace {

struct DisplayCase {
  const char* name;
  // A std::string, not a char pointer, so that a row can hold a NUL byte.
  std::string text;
  Charset charset;
  bool dropEndOfText;
  std::string shown;
};

TEST(Display, BytesShowAsTheirCodePage437Characters) {
  // Some literals are split after a hex escape because the escape takes in every hex digit that
  // follows: "\x1AB" would be one escape, not 0x1A and then "B".
  const std::vector<DisplayCase> cases = {
      {"list mark", "\xFE", Charset::Utf8, false, "\u25A0"},
      {"sharp s", "\xE1", Charset::Utf8, false, "\u00DF"},
      {"banner", "\xFE Arklet v1.05\xE1", Charset::Utf8, true,
       "\u25A0 Arklet v1.05\u00DF"},
      {"smiley", "\x01", Charset::Utf8, false, "\u263A"},
      {"escape is an arrow", "\x1B[2J", Charset::Utf8, false, "\u2190[2J"},
      {"delete is a house", "\x7F", Charset::Utf8, false, "\u2302"},
      {"CR and LF inside a text", "A\rB\nC", Charset::Utf8, false,
       "A\u266AB\u25D9C"},
      {"NUL is a blank", std::string("A\0B", 3), Charset::Utf8, false, "A B"},
      {"ASCII unchanged", "Hello, World! ~{}|", Charset::Utf8, false,
       "Hello, World! ~{}|"},
      {"umlaut", "\x84\x94\x81", Charset::Utf8, false, "\u00E4\u00F6\u00FC"},
      {"box drawing", "\xC9\xCD\xBB", Charset::Utf8, false,
       "\u2554\u2550\u2557"},
      {"no-break space", "\xFF", Charset::Utf8, false, "\u00A0"},
      {"end of text dropped",
       "A\x1A"
       "B",
       Charset::Utf8, true, "AB"},
      {"end of text shown",
       "A\x1A"
       "B",
       Charset::Utf8, false, "A\u2192B"},
      {"other: controls", "\x01\x1B\r\n\x7F", Charset::Other, false, "?????"},
      {"other: NUL", std::string("\0", 1), Charset::Other, false, "?"},
      {"other: end of text shown",
       "A\x1A"
       "B",
       Charset::Other, false, "A?B"},
      {"other: end of text dropped",
       "A\x1A"
       "B",
       Charset::Other, true, "AB"},
      {"other: high bytes unchanged", "\xFE \xE1\xA0\xFF", Charset::Other,
       false, "\xFE \xE1\xA0\xFF"},
      {"other: C1 controls",
       "\x80\x84\x9B"
       "2J\x9F",
       Charset::Other, false, "???2J?"},
      {"empty", "", Charset::Utf8, true, ""},
  };
  for (const DisplayCase& row : cases) {
    EXPECT_EQ(displayText(row.text, row.charset, row.dropEndOfText), row.shown)
        << row.name;
  }
}

// Whatever a message holds, no byte of it may reach a terminal as a control
// byte, nor a high byte pass raw into UTF-8 output.
TEST(Display, NoByteReachesTheTerminalAsAControl) {
  // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would not
  // end.
  for (int value = 0; value < 256; ++value) {
    const std::string byte(1, char(value));
    for (const Charset charset : {Charset::Utf8, Charset::Other}) {
      // End of text is kept here; dropping it would leave byte 26 with no output and fail the next
      // check.
      const std::string shown = displayText(byte, charset, false);
      ASSERT_FALSE(shown.empty()) << value;
      for (const char c : shown) {
        // Where char is signed, bytes from 0x80 up are negative and would fail the comparison with
        // 0x20.
        const auto out = static_cast<unsigned char>(c);
        EXPECT_TRUE(out >= 0x20 && out != 0x7F)
            << "byte " << value << " gives " << int(out);
        // UTF-8 output is exempt because its continuation bytes may lie in this range: U+25A0 is
        // sent as E2 96 A0.
        if (charset == Charset::Other) {
          EXPECT_FALSE(out >= 0x80 && out <= 0x9F)
              << "byte " << value << " gives the C1 control " << int(out);
        }
      }
      if (charset == Charset::Utf8 && value >= 0x80) {
        // 0xC2 is the lowest byte that can begin a multi-byte UTF-8 character; 0xFF, shown as
        // U+00A0, gives C2 A0.
        EXPECT_GE(static_cast<unsigned char>(shown[0]), 0xC2) << value;
        EXPECT_GE(shown.size(), 2u) << value;
      }
    }
  }
}

}  // namespace
}  // namespace arklet
