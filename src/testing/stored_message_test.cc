/*
 * Checks the byte image that storedMessageBytes builds, from a table of cases held in memory
 * without writing a file. For each row a default message has one field changed, and the expected
 * bytes are assembled separately from zeros, the default date and the row's own bytes. The two
 * strings are then compared whole, so length and untouched fields count too. Rows share no
 * message, so their order does not matter.
 */
#include "testing/stored_message.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace arklet::testing {
namespace {

using namespace std::string_literals;

// Each row sets one field and compares the whole file against a header
// built by hand, so a field written at the wrong place, in the wrong byte
// order or spilling into its neighbour shows up.
TEST(StoredMessage, PlacesEachFieldAtItsOffset) {
  struct Row {
    std::string name;
    std::function<void(StoredMessage&)> set;
    // Given in the rows as plain numbers, not the header's constants, so a constant changed by
    // mistake fails here.
    size_t offset;
    // Rows holding a NUL need the s suffix: "\x00\x80"s is two bytes, while the bare literal would
    // convert to an empty string.
    std::string bytes;
  };
  const std::string name35(35, 'a');
  const std::string name36(36, 'b');
  // Eight bytes over the field: uncut, they would run from 72 past 144 and overwrite the date.
  const std::string subject80(80, 's');
  const Row rows[] = {
      {"from", [](StoredMessage& m) { m.fromName = "Jane Sysop"; }, 0,
       "Jane Sysop\0"s},
      {"from 35 bytes keeps its NUL",
       [&](StoredMessage& m) { m.fromName = name35; }, 0, name35 + "\0"s},
      {"from 36 bytes has no NUL",
       [&](StoredMessage& m) { m.fromName = name36; }, 0, name36},
      {"from too long is cut to the field",
       [&](StoredMessage& m) { m.fromName = name36 + "overflow"; }, 0, name36},
      {"to", [](StoredMessage& m) { m.toName = "John Point"; }, 36,
       "John Point\0"s},
      {"to 36 bytes has no NUL", [&](StoredMessage& m) { m.toName = name36; },
       36, name36},
      {"subject", [](StoredMessage& m) { m.subject = "Zones"; }, 72,
       "Zones\0"s},
      {"subject too long is cut to 72",
       [&](StoredMessage& m) { m.subject = subject80; }, 72,
       std::string(72, 's')},
      {"date padded to 20",
       [](StoredMessage& m) { m.dateText = "31 Dec 99  23:59:59"; }, 144,
       "31 Dec 99  23:59:59\0"s},
      {"date of 20 bytes has no NUL",
       [](StoredMessage& m) { m.dateText = "31 Dec 1999 23:59:59"; }, 144,
       "31 Dec 1999 23:59:59"},
      {"times read", [](StoredMessage& m) { m.timesRead = 0xFFFF; }, 164,
       "\xFF\xFF"},
      {"destination node", [](StoredMessage& m) { m.destNode = 0x8000; }, 166,
       "\x00\x80"s},
      {"originating node", [](StoredMessage& m) { m.origNode = 0x0181; }, 168,
       "\x81\x01"},
      {"cost", [](StoredMessage& m) { m.cost = 0x1234; }, 170, "\x34\x12"},
      {"originating net", [](StoredMessage& m) { m.origNet = 0x8000; }, 172,
       "\x00\x80"s},
      {"destination net", [](StoredMessage& m) { m.destNet = 0xFFFF; }, 174,
       "\xFF\xFF"},
      {"reply link", [](StoredMessage& m) { m.replyTo = 0x0181; }, 184,
       "\x81\x01"},
      {"attributes", [](StoredMessage& m) { m.attributes = 0x0181; }, 186,
       "\x81\x01"},
      {"next reply", [](StoredMessage& m) { m.nextReply = 0x8000; }, 188,
       "\x00\x80"s},
      {"body verbatim at 190",
       [](StoredMessage& m) { m.body = "\x01MSGID: 1:2/3 4\rHi\0\r\0"s; }, 190,
       "\x01MSGID: 1:2/3 4\rHi\0\r\0"s},
  };
  for (const Row& row : rows) {
    StoredMessage message;
    row.set(message);
    std::string expected(190, '\0');
    // The default date must go in before the row's bytes, so that the date rows replace it.
    expected.replace(144, 19, "01 Jan 94  12:00:00");
    // Only the body row grows the string, to 190 + 21 = 211 bytes.
    expected.resize(std::max(expected.size(), row.offset + row.bytes.size()),
                    '\0');
    // Replaces equal lengths, so later fields stay put: cost 0x1234 puts 0x34 at 170 and 0x12 at
    // 171.
    expected.replace(row.offset, row.bytes.size(), row.bytes);
    EXPECT_EQ(storedMessageBytes(message), expected) << row.name;
  }
}

}  // namespace
}  // namespace arklet::testing
