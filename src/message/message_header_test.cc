/*
 * Checks how the 190 header bytes of a stored message turn into a MessageHeader. A test typically
 * starts from the message wellFormed gives, changes the fields it is about, has storedMessageBytes
 * lay them out as file bytes and reads these back from a real file in a temporary directory, so
 * offsets, byte order and padding are exercised together. Tables of rows drive the edge cases, and
 * a row's name is printed with a failed expectation. Two paths are held against each other:
 * readMessageHeader through a TextReader, and decodeMessageHeader followed by putRecordTexts on
 * bytes already in memory.
 */
#include "message/message_header.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/damaged_message.h"
#include "host/posix_host.h"
#include "host/run_failure.h"
#include "support/temp_dir.h"
#include "testing/stored_message.h"
#include "textfile/text_reader.h"

namespace arklet {
namespace {

using namespace std::string_literals;
using testing::StoredMessage;
using testing::storedMessageBytes;
using testing::TempDir;

// Rows of one test share the directory and so the name 1.MSG, which means each write has to
// replace what the row before left. The host is a temporary that is gone after the line that opens
// the file, while the reader owns the file and reads on. The header is returned by value, so its
// strings outlive the reader.
MessageHeader headerOf(const TempDir& dir, const std::string& bytes) {
  const std::string path = dir.file("1.MSG");
  testing::writeFileBytes(path, bytes);
  TextReader reader(PosixHost().openForReading(path));
  return readMessageHeader(reader);
}

// The numbers are small and positive so that their address text is easy to read. Attributes 0x0181
// are the bits 0x0001, 0x0080 and 0x0100, which putRecordTexts names " Pvt", " Kill/Sent" and "
// Local". The date is left at the default of StoredMessage, and the first test relies on that
// value.
StoredMessage wellFormed() {
  StoredMessage m;
  m.fromName = "Jane Sysop";
  m.toName = "John Point";
  m.subject = "Zones";
  m.origNet = 250;
  m.origNode = 12;
  m.destNet = 250;
  m.destNode = 34;
  m.attributes = 0x0181;
  return m;
}

TEST(MessageHeader, ReadsWellFormedMessage) {
  TempDir dir;
  StoredMessage m = wellFormed();
  // The s suffix keeps the final NUL as part of the body, which is 7 bytes long; a plain literal
  // would end before it.
  m.body = "Hello\r\0"s;
  const MessageHeader h = headerOf(dir, storedMessageBytes(m));
  EXPECT_EQ(h.fromName, "Jane Sysop");
  EXPECT_EQ(h.toName, "John Point");
  EXPECT_EQ(h.subject, "Zones");
  EXPECT_EQ(h.dateText, "01 Jan 94  12:00:00");
  EXPECT_EQ(h.origNet, 250);
  EXPECT_EQ(h.origNode, 12);
  EXPECT_EQ(h.destNet, 250);
  EXPECT_EQ(h.destNode, 34);
  EXPECT_EQ(h.origZone, 0);
  EXPECT_EQ(h.origPoint, 0);
  EXPECT_EQ(h.destZone, 0);
  EXPECT_EQ(h.destPoint, 0);
  EXPECT_EQ(h.origAddress, "0:250/12.0");
  EXPECT_EQ(h.destAddress, "0:250/34.0");
  EXPECT_EQ(h.statusText, " Pvt Kill/Sent Local");
}

// The expected texts begin with a blank because each word in the table carries its own leading
// one. 0x7400 is bits 10, 12, 13 and 14, for which the table has no entry, so the loop adds
// nothing for them. 0x0A7E leaves out bits 0, 7 and 8, the ones wellFormed sets.
TEST(MessageHeader, StatusTextNamesSetBitsInTableOrder) {
  struct Row {
    const char* name;
    uint16_t attributes;
    std::string status;
  };
  const Row rows[] = {
      {"none", 0x0000, ""},
      {"private, kill/sent, local", 0x0181, " Pvt Kill/Sent Local"},
      {"update request alone", 0x8000, " UpdateReq"},
      {"every bit", 0xFFFF,
       " Pvt Crash Rcvd Sent File Transit Orphan Kill/Sent Local Hold Request"
       " UpdateReq"},
      {"bits 10, 12, 13 and 14 name nothing", 0x7400, ""},
      {"bits 1 to 6, 9 and 11", 0x0A7E,
       " Crash Rcvd Sent File Transit Orphan Hold Request"},
  };
  TempDir dir;
  for (const Row& row : rows) {
    StoredMessage m = wellFormed();
    m.attributes = row.attributes;
    const MessageHeader h = headerOf(dir, storedMessageBytes(m));
    EXPECT_EQ(h.statusText, row.status) << row.name;
    // The header keeps the word signed, so 0xFFFF is stored as -1; without the cast it would be
    // compared with 65535 and differ.
    EXPECT_EQ(uint16_t(h.attributes), row.attributes) << row.name;
  }
}

// The field is cut at its first NUL before it is trimmed: "  Jane Sysop  \0leftover" becomes "
// Jane Sysop  " and then "Jane Sysop". Trimming first would leave the blanks in front of the NUL.
// Only the blank character is trimmed, so a tab stays and also shields the blanks on its inner
// side.
TEST(MessageHeader, CutsNamesAtNulAndTrimsBlanks) {
  struct Row {
    const char* name;
    std::string from, to, subject;
    std::string wantFrom, wantTo, wantSubject;
  };
  // One byte less than the field's 36, and below less than 72, is the longest text that still
  // leaves room for the NUL the decoder insists on.
  const std::string name35(35, 'n');
  const std::string subject71(71, 's');
  const Row rows[] = {
      {"blanks at both ends and leftovers after the NUL",
       "  Jane Sysop  \0leftover"s, "John", "Hi", "Jane Sysop", "John", "Hi"},
      {"a tab before the name stays", "\tJane", "  John\t  \0x"s, " \tHi\t ",
       "\tJane", "John\t", "\tHi\t"},
      {"subject beginning with NUL", "Jane", "John", "\0Zones"s, "Jane", "John",
       ""},
      {"only blanks", "   ", "John", "    ", "", "John", ""},
      {"NUL first, bytes above 0x7F stay", "\0Jane"s, " \xE1\xFE \0x"s,
       "  a b  \0  tail"s, "", "\xE1\xFE", "a b"},
      {"fields as long as they may be", name35, name35, subject71, name35,
       name35, subject71},
  };
  TempDir dir;
  for (const Row& row : rows) {
    StoredMessage m = wellFormed();
    m.fromName = row.from;
    m.toName = row.to;
    m.subject = row.subject;
    const MessageHeader h = headerOf(dir, storedMessageBytes(m));
    EXPECT_EQ(h.fromName, row.wantFrom) << row.name;
    EXPECT_EQ(h.toName, row.wantTo) << row.name;
    EXPECT_EQ(h.subject, row.wantSubject) << row.name;
  }
}

// The date is taken by width alone, so it needs no NUL and is 19 bytes long even when nothing was
// stored. messageKey appends these bytes as they are, so cutting or trimming them would change the
// key a message is recorded under.
TEST(MessageHeader, DateIsTheNineteenStoredBytes) {
  struct Row {
    const char* name;
    std::string stored;
    std::string want;
  };
  // "31 Dec 1999 23:59:59" fills all 20 bytes and loses its last digit. In the third row the NUL
  // is the tenth of 19 bytes, and the blank after \0 matters in the source too: an octal digit
  // there would become part of the escape.
  const Row rows[] = {
      {"standard date", "01 Jan 94  12:00:00", "01 Jan 94  12:00:00"},
      {"20 bytes without NUL", "31 Dec 1999 23:59:59", "31 Dec 1999 23:59:5"},
      {"not cut at a NUL, not trimmed", " 1 Jan 94\0 12:00   "s,
       " 1 Jan 94\0 12:00   "s},
      {"empty", "", std::string(19, '\0')},
  };
  TempDir dir;
  for (const Row& row : rows) {
    StoredMessage m = wellFormed();
    m.dateText = row.stored;
    EXPECT_EQ(headerOf(dir, storedMessageBytes(m)).dateText, row.want)
        << row.name;
  }
}

// Different values in the four words make a swapped offset show up, which equal nets as in
// wellFormed would hide. In the file the order is destination node, originating node, cost,
// originating net, destination net, so it differs from the order of the row.
TEST(MessageHeader, ReadsEachNumberFromItsOwnWord) {
  struct Row {
    const char* name;
    uint16_t origNet, origNode, destNet, destNode;
    std::string orig, dest;
  };
  // 0x1234 is stored as the bytes 0x34 0x12 and must come back as 4660. Words from 0x8000 up are
  // read as two's complement: 0x8001 gives -32767 and 0xFFFE gives -2, and the sign goes into the
  // address text.
  const Row rows[] = {
      {"four different numbers", 1, 2, 3, 4, "0:1/2.0", "0:3/4.0"},
      {"high bytes used", 0x1234, 0x0456, 0x0789, 0x7FFF, "0:4660/1110.0",
       "0:1929/32767.0"},
      {"0xFFFF and 0x8000 are negative", 0xFFFF, 0x8000, 0x8001, 0xFFFE,
       "0:-1/-32768.0", "0:-32767/-2.0"},
  };
  TempDir dir;
  for (const Row& row : rows) {
    StoredMessage m = wellFormed();
    m.origNet = row.origNet;
    m.origNode = row.origNode;
    m.destNet = row.destNet;
    m.destNode = row.destNode;
    m.timesRead = 0xAAAA;  // neighbours that must not leak into the numbers
    m.cost = 0xBBBB;
    m.replyTo = 0xCCCC;
    const MessageHeader h = headerOf(dir, storedMessageBytes(m));
    EXPECT_EQ(h.origNet, int16_t(row.origNet)) << row.name;
    EXPECT_EQ(h.origNode, int16_t(row.origNode)) << row.name;
    EXPECT_EQ(h.destNet, int16_t(row.destNet)) << row.name;
    EXPECT_EQ(h.destNode, int16_t(row.destNode)) << row.name;
    EXPECT_EQ(h.origAddress, row.orig) << row.name;
    EXPECT_EQ(h.destAddress, row.dest) << row.name;
  }
}

TEST(MessageHeader, BytesBeyondTheEndOfAShortFileReadAsNul) {
  TempDir dir;

  // With no bytes at all each text field starts with a padding NUL, so it is empty rather than
  // damaged.
  const MessageHeader empty = headerOf(dir, "");
  EXPECT_EQ(empty.fromName, "");
  EXPECT_EQ(empty.toName, "");
  EXPECT_EQ(empty.subject, "");
  EXPECT_EQ(empty.dateText, std::string(19, '\0'));
  EXPECT_EQ(empty.origAddress, "0:0/0.0");
  EXPECT_EQ(empty.destAddress, "0:0/0.0");
  EXPECT_EQ(empty.statusText, "");

  StoredMessage m = wellFormed();
  // The subject starts at offset 72, so a file of 100 bytes holds 28 of its bytes: the 26 letters
  // and two blanks. The padding supplies the NUL at offset 100, and the blanks before it are
  // trimmed. The numbers start at 166 and read as 0.
  m.subject = std::string(26, 's') + "  runs past the end";
  const MessageHeader cut = headerOf(dir, storedMessageBytes(m).substr(0, 100));
  EXPECT_EQ(cut.fromName, "Jane Sysop");
  EXPECT_EQ(cut.toName, "John Point");
  EXPECT_EQ(cut.subject, std::string(26, 's'));  // 28 bytes, trimmed
  EXPECT_EQ(cut.dateText, std::string(19, '\0'));
  EXPECT_EQ(cut.origAddress, "0:0/0.0");
  EXPECT_EQ(cut.destAddress, "0:0/0.0");
  EXPECT_EQ(cut.statusText, "");

  // The file ends inside the From field: the missing bytes are its NUL.
  const std::string longName(36, 'x');
  EXPECT_EQ(headerOf(dir, longName.substr(0, 20)).fromName,
            longName.substr(0, 20));

  // The file ends between the two bytes of the originating net.
  m.origNet = 0x1234;
  // Not zero, so that the 0 expected below can only come from the padding.
  m.destNet = 0x5678;
  // 173 bytes end with offset 172, the low byte of the originating net, so 0x1234 reads as 0x0034.
  // The destination net at 174 is lost whole, while the destination node at 166 is still there and
  // gives the 34 in the address.
  const MessageHeader halfWord =
      headerOf(dir, storedMessageBytes(m).substr(0, 173));
  EXPECT_EQ(halfWord.origNet, 0x34);
  EXPECT_EQ(halfWord.destNet, 0);
  EXPECT_EQ(halfWord.destAddress, "0:0/34.0");
}

// The header as the run sees it: its texts and numbers, or the failure.
std::string outcome(const std::function<MessageHeader()>& read) {
  // Success and failure both become one string, so a single comparison covers either. An exception
  // of another type passes through and fails the test.
  try {
    const MessageHeader h = read();
    // Zones and points are left out of this text; the test that reuses a header compares those.
    // NULs in the date survive the joining, so padded dates are compared byte for byte.
    return h.fromName + "|" + h.toName + "|" + h.subject + "|" + h.dateText +
           "|" + std::to_string(h.origNet) + " " + std::to_string(h.origNode) +
           " " + std::to_string(h.destNet) + " " + std::to_string(h.destNode) +
           " " + std::to_string(h.attributes) + "|" + h.origAddress + "|" +
           h.destAddress + "|" + h.statusText;
  } catch (const DamagedMessage& damage) {
    return "error " + std::to_string(damage.number()) + " " + damage.reason() +
           " " + damage.file();
  } catch (const RunFailure& failure) {
    return "error " + std::to_string(failure.number()) + " " +
           failure.operation() + " " + failure.file();
  }
}

TEST(MessageHeader, AShortFileReadsAsItsBytesPaddedWithNul) {
  // Names and subject that end with their fields, so that a file cut short
  // inside one leaves the missing bytes to be its NUL.
  StoredMessage m = wellFormed();
  m.fromName = std::string(35, 'f');
  m.toName = std::string(35, 't');
  m.subject = std::string(71, 's');
  m.origNet = 0x1234;
  m.destNode = 0xFFFF;
  // Both bytes of the word hold bits that have names. Cut after 187 bytes, only the low byte 0x81
  // is left, and the status shrinks from " Pvt Kill/Sent Local UpdateReq" to " Pvt Kill/Sent".
  m.attributes = 0x8181;
  m.body = "Hello\r\0"s;
  const std::string whole = storedMessageBytes(m);
  // These 72 bytes end exactly where the To field does. Padding starts with the subject and cannot
  // give To its NUL, so this short file is damaged while the others read.
  const std::string noNul = whole.substr(0, 36) + std::string(36, 'x');
  struct Row {
    const char* name;
    std::string bytes;
  };
  // The lengths 189 and 190 lie on either side of the branch in decodeMessageHeader: the first is
  // copied into the padded room, the second is decoded in place.
  const Row rows[] = {
      {"empty", ""},
      {"one byte", whole.substr(0, 1)},
      {"ends inside the From name", whole.substr(0, 20)},
      {"ends just before the From name's NUL", whole.substr(0, 35)},
      {"ends inside the subject", whole.substr(0, 100)},
      {"ends between the bytes of a number", whole.substr(0, 173)},
      {"ends inside the attribute word", whole.substr(0, 187)},
      {"one byte short of the header", whole.substr(0, 189)},
      {"exactly the header", whole.substr(0, 190)},
      {"header and text", whole},
      {"To name without NUL, file ends after it", noNul},
  };
  TempDir dir;
  const std::string path = dir.file("1.MSG");
  PosixHost host;
  // Decoded from the bytes of one read, as a run reads it, and through a
  // reader: both read the same.
  const auto readFile = [&](const std::string& bytes) {
    testing::writeFileBytes(path, bytes);
    const std::string read = outcome([&] {
      MessageHeader header;
      decodeMessageHeader(bytes, path, header);
      // decodeMessageHeader leaves the two addresses and the status text alone, so without this
      // call they would stay empty and differ from what the reader's path gives. It has to come
      // second, as it works from the decoded numbers.
      putRecordTexts(header);
      return header;
    });
    EXPECT_EQ(read, outcome([&] {
                TextReader reader(host.openForReading(path));
                return readMessageHeader(reader);
              }))
        << bytes.size() << " bytes";
    return read;
  };
  for (const Row& row : rows) {
    // A row of 190 bytes or more stays as it is and is compared with itself; for it the real check
    // is the one inside readFile.
    std::string padded = row.bytes;
    if (padded.size() < layout::kHeaderSize) {
      padded.resize(layout::kHeaderSize, '\0');
    }
    // The two calls may run in either order. That does no harm, because each writes its own bytes
    // before it reads, and both use the same path, which is part of a failure's text.
    EXPECT_EQ(readFile(row.bytes), readFile(padded)) << row.name;
  }
  // Equal outcomes alone would also pass if both were wrong in the same way, so the failure is
  // spelled out once.
  EXPECT_EQ(readFile(noNul), "error 5 To field without NUL " + path);
}

// A run reads each header into the one the message before used: nothing of
// that one stays, not its longer texts, nor the zones and points its kludge
// lines gave.
TEST(MessageHeader, ReadIntoTheHeaderOfAnotherMessageKeepsNothingOfIt) {
  // Texts of the greatest length and attributes that set all twelve named bits leave as much as
  // possible behind for the next read to clear.
  StoredMessage previous = wellFormed();
  previous.fromName = std::string(35, 'f');
  previous.toName = std::string(35, 't');
  previous.subject = std::string(71, 's');
  previous.attributes = int16_t(0x8FFF);
  TempDir dir;
  MessageHeader reused = headerOf(dir, storedMessageBytes(previous));
  // Reading a header sets zones and points to 0, so they are given other values by hand; otherwise
  // a decoder that forgot to reset them would go unnoticed.
  reused.origZone = 2;
  reused.origPoint = 7;
  reused.destZone = 3;
  reused.destPoint = 9;
  reused.origAddress = "2:250/12.7 as a kludge line gave it";
  reused.destAddress = "3:250/34.9 as a kludge line gave it";
  StoredMessage next = wellFormed();
  // With no bit set nothing is appended to the status text, so it ends up empty only because
  // putRecordTexts clears it before its loop.
  next.attributes = 0;
  const std::string path = dir.file("2.MSG");
  testing::writeFileBytes(path, storedMessageBytes(next));
  TextReader reader(PosixHost().openForReading(path));
  readMessageHeader(reader, reused);
  TextReader again(PosixHost().openForReading(path));
  const MessageHeader fresh = readMessageHeader(again);
  // Lists the members of MessageHeader one by one; a member added there is compared only once it
  // is added here as well.
  const auto fields = [](const MessageHeader& h) {
    return std::vector<std::string>{h.fromName,
                                    h.toName,
                                    h.subject,
                                    h.dateText,
                                    h.origAddress,
                                    h.destAddress,
                                    h.statusText,
                                    std::to_string(h.origZone),
                                    std::to_string(h.origNet),
                                    std::to_string(h.origNode),
                                    std::to_string(h.origPoint),
                                    std::to_string(h.destZone),
                                    std::to_string(h.destNet),
                                    std::to_string(h.destNode),
                                    std::to_string(h.destPoint),
                                    std::to_string(h.attributes)};
  };
  EXPECT_EQ(fields(reused), fields(fresh));
  EXPECT_EQ(fresh.fromName, "Jane Sysop");
  EXPECT_EQ(fresh.statusText, "");
}

TEST(MessageHeader, FieldWithoutNulIsDamageNamedFromTheFirst) {
  struct Row {
    const char* name;
    std::string from, to, subject;
    const char* field;  // the field the failure names
    // Rows that give no date get the default one; only the last row needs its own.
    std::string date = StoredMessage().dateText;
  };
  const std::string full36(36, 'n');
  const std::string full72(72, 's');
  // When several fields are full, the first in the order From, To, subject is named, since
  // decoding stops at the first throw. In the last row the date's NUL sits at offset 144, one past
  // the subject, so a search running a single byte too far would accept the field.
  const Row rows[] = {
      {"From", full36, "John", "Hi", "From"},
      {"To", "Jane", full36, "Hi", "To"},
      {"subject", "Jane", "John", full72, "subject"},
      {"From before To and subject", full36, full36, full72, "From"},
      {"To before subject", "Jane", full36, full72, "To"},
      // A NUL right after a full field belongs to the next one.
      {"From, To short", full36, "Jo", "Hi", "From"},
      {"To, subject short", "Jane", full36, "Hi", "To"},
      {"subject, date beginning with NUL", "Jane", "John", full72, "subject",
       "\0"s + std::string(18, 'd')},
  };
  TempDir dir;
  for (const Row& row : rows) {
    StoredMessage m = wellFormed();
    m.fromName = row.from;
    m.toName = row.to;
    m.subject = row.subject;
    m.dateText = row.date;
    const std::string path = dir.file("1.MSG");
    testing::writeFileBytes(path, storedMessageBytes(m));
    TextReader reader(PosixHost().openForReading(path));
    try {
      readMessageHeader(reader);
      // Records the failure without leaving the loop, so the remaining rows are still tried.
      ADD_FAILURE() << row.name << ": no failure";
    } catch (const DamagedMessage& damage) {
      EXPECT_EQ(damage.number(), error::kIllegalFunctionCall) << row.name;
      EXPECT_EQ(damage.reason(), row.field + " field without NUL"s) << row.name;
    }
  }
}

TEST(MessageHeader, HeaderAddressText) {
  struct Row {
    int16_t net, node;
    std::string want;
  };
  // The rows cover one to five digits and both signs. The longest number, -32768, takes six
  // characters of the eight appendNumber has room for.
  const Row rows[] = {
      {250, 12, "0:250/12.0"},
      {0, 0, "0:0/0.0"},
      {1, 9, "0:1/9.0"},
      {10, 99, "0:10/99.0"},
      {100, 999, "0:100/999.0"},
      {1000, 9999, "0:1000/9999.0"},
      {10000, 32767, "0:10000/32767.0"},
      {-1, -32768, "0:-1/-32768.0"},
      {-32768, -32768, "0:-32768/-32768.0"},
      {-10, -100, "0:-10/-100.0"},
      {32767, -9, "0:32767/-9.0"},
  };
  for (const Row& row : rows) {
    // Starts with a longer text, so that anything not replaced would show up after the new
    // address.
    std::string address = "2:250/100.7 left by the header before";
    putHeaderAddress(address, row.net, row.node);
    EXPECT_EQ(address, row.want) << row.want;
  }
}

}  // namespace
}  // namespace arklet
