/*
 * Checks how addresses come out of the kludge lines of a stored message, by writing a real message
 * file and reading it back. A test hands a table of rows to expectRows(), which builds a body with
 * bodyOf(), runs it through resolve() and compares the origin and destination with the row's.
 * Header reading, line splitting, line() and finish() thus run together, and the expected texts
 * are those after finish(). The last test goes to resolve() directly, because it expects a failure
 * instead of two addresses.
 */
#include "message/kludge_addresses.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "host/posix_host.h"
#include "host/run_failure.h"
#include "support/failure.h"
#include "support/temp_dir.h"
#include "testing/stored_message.h"

namespace arklet {
namespace {

using namespace std::string_literals;
using testing::failureNumber;
using testing::StoredMessage;
using testing::TempDir;

// A kludge line as it stands in a message text: 0x01, then the line.
std::string kludge(std::string_view line) { return "\x01" + std::string(line); }

// The addresses after resolving a message from 250/100 to 250/200 whose text
// is body, read the way the archive writer reads it.
std::pair<std::string, std::string> resolve(const TempDir& dir,
                                            const std::string& body) {
  StoredMessage m;
  m.fromName = "Jane Sysop";
  m.toName = "John Point";
  // The header gives these addresses with zone 0. That is why a row whose only kludge is an MSGID
  // from zone 2 also expects zone 2 in the destination: finish() fills in only a zone that is
  // still 0.
  m.origNet = 250;
  m.origNode = 100;
  m.destNet = 250;
  m.destNode = 200;
  m.body = body;
  // A named string, since KludgeAddresses keeps a reference to the path, as it does to the header,
  // and both must outlive it.
  const std::string path = dir.file("1.MSG");
  testing::writeFileBytes(path, testing::storedMessageBytes(m));
  TextReader reader(PosixHost().openForReading(path));
  MessageHeader header = readMessageHeader(reader);
  KludgeAddresses kludges(header, path);
  // The lines must be taken from the end of the header on, wherever reading the header left the
  // reader.
  reader.seekTo(layout::kTextOffset);
  TextLine line;
  // Ordinary lines are passed in too: picking out those that begin with 0x01 is the work of
  // line().
  do {
    reader.readLine(line);
    kludges.line(line);
  } while (!reader.atEnd());
  // Only after the last line, since a later INTL or MSGID may still change the origin from which a
  // destination zone 0 is filled.
  kludges.finish();
  return {header.origAddress, header.destAddress};
}

// Each line with a CR, then an ordinary text line and the NUL terminator.
std::string bodyOf(const std::vector<std::string>& lines) {
  std::string body;
  for (const std::string& line : lines) body += line + "\r";
  // The s suffix keeps the NUL in the text; as a plain literal the text would end at the CR before
  // it.
  return body + "Just a text line.\r\0"s;
}

// One case: the text lines without their CR, and both addresses as they stand after finish(). The
// name only labels a mismatch.
struct Row {
  const char* name;
  std::vector<std::string> lines;
  std::string orig, dest;
};

// Resolves each row with a fresh header and a fresh KludgeAddresses, so an INTL or point line seen
// in one row has no effect on the next. The rows share one directory and one file name. A mismatch
// doesn't stop the rows after it.
void expectRows(const std::vector<Row>& rows) {
  TempDir dir;
  for (const Row& row : rows) {
    const auto [orig, dest] = resolve(dir, bodyOf(row.lines));
    EXPECT_EQ(orig, row.orig) << row.name;
    EXPECT_EQ(dest, row.dest) << row.name;
  }
}

// The order of lines decides much here. With MSGID 2:250/100.7 before TOPT 3, the first point line
// puts the origin's point back to 0, giving 2:250/100.0; with TOPT first, the MSGID replaces the
// whole origin afterwards and .7 stays. An MSGID after an INTL is passed over, while an INTL after
// an MSGID replaces only what stands before the origin's point.
TEST(KludgeAddresses, WorkedExamples) {
  expectRows({
      {"none", {}, "250/100.0", "250/200.0"},
      {"INTL",
       {kludge("INTL 2:250/200 1:123/456")},
       "1:123/456.0",
       "2:250/200.0"},
      {"INTL, FMPT, TOPT",
       {kludge("INTL 2:250/200 1:123/456"), kludge("FMPT 5"), kludge("TOPT 3")},
       "1:123/456.5",
       "2:250/200.3"},
      {"TOPT, FMPT",
       {kludge("TOPT 3"), kludge("FMPT 5")},
       "250/100.5",
       "250/200.3"},
      {"MSGID with domain",
       {kludge("MSGID: 2:250/100.7@fidonet 1a2b3c4d")},
       "2:250/100.7",
       "2:250/200.0"},
      {"MSGID, TOPT",
       {kludge("MSGID: 2:250/100.7 1a2b3c4d"), kludge("TOPT 3")},
       "2:250/100.0",
       "2:250/200.3"},
      {"TOPT, MSGID",
       {kludge("TOPT 3"), kludge("MSGID: 2:250/100.7 1a2b3c4d")},
       "2:250/100.7",
       "2:250/200.3"},
      {"FMPT, MSGID without point",
       {kludge("FMPT 5"), kludge("MSGID: 2:250/100 1a2b3c4d")},
       "2:250/100.0",
       "2:250/200.0"},
      {"MSGID, INTL",
       {kludge("MSGID: 2:250/100.7 1a2b3c4d"),
        kludge("INTL 2:250/200 2:250/100")},
       "2:250/100.7",
       "2:250/200.0"},
      {"INTL, MSGID",
       {kludge("INTL 2:250/200 1:123/456"),
        kludge("MSGID: 1:123/456.9 1a2b3c4d")},
       "1:123/456.0",
       "2:250/200.0"},
      {"MSGID without zone",
       {kludge("MSGID: 250/100 1a2b3c4d")},
       "250/100.0",
       "250/200.0"},
      {"MSGID without serial number",
       {kludge("MSGID: 2:250/100")},
       "2:250/100.0",
       "2:250/200.0"},
      {"INTL with zones 0",
       {kludge("INTL 0:250/200 0:250/100")},
       "250/100.0",
       "250/200.0"},
      {"intl in lower case",
       {kludge("intl 2:250/200 1:123/456")},
       "1:123/456.0",
       "2:250/200.0"},
  });
}

// Blanks count by position. In "INTL  2:250/200 1:123/456", with two blanks, the destination is
// read after dropping leading blanks, but the origin starts after the first blank from position 6
// on, which is the second of the two. So the origin becomes "2:250/200 1:123/456", put before the
// ".0" already there. "TOPT " gives an empty point, which leaves the address ending in its ".".
TEST(KludgeAddresses, EdgeCases) {
  expectRows({
      {"kludge after ordinary lines",
       {"Hello there.", "", kludge("INTL 2:250/200 1:123/456")},
       "1:123/456.0",
       "2:250/200.0"},
      {"keywords in any case",
       {kludge("Topt 3"), kludge("fmPT 5")},
       "250/100.5",
       "250/200.3"},
      {"texts taken from the line are upper case",
       {kludge("topt x1"), kludge("msgid: 2:250/100.p abc")},
       "2:250/100.P",
       "2:250/200.X1"},
      {"other keywords change nothing",
       {kludge("PID: Tosser 1.0"), kludge("REPLY: 2:250/1.7 1a2b"),
        kludge("INTLX 2:250/200 1:123/456"), kludge("FLAGS DIR")},
       "250/100.0",
       "250/200.0"},
      {"a tab after the keyword changes nothing",
       {kludge("INTL\t2:250/200 1:123/456"), kludge("TOPT\t3"),
        kludge("FMPT\t5")},
       "250/100.0",
       "250/200.0"},
      {"keyword on a line without 0x01",
       {"INTL 2:250/200 1:123/456", " \x01TOPT 3", "MSGID: 2:250/100.7 1"},
       "250/100.0",
       "250/200.0"},
      {"INTL after MSGID keeps the MSGID point",
       {kludge("MSGID: 2:250/100.7 1a2b3c4d"),
        kludge("INTL 3:250/200 1:123/456")},
       "1:123/456.7",
       "3:250/200.0"},
      {"second MSGID replaces the first",
       {kludge("MSGID: 2:250/100.7 1a2b3c4d"),
        kludge("MSGID: 3:251/101 5e6f7a8b")},
       "3:251/101.0",
       "3:250/200.0"},
      {"TOPT resets a point an MSGID gave",
       {kludge("MSGID: 2:250/100.7 1a2b3c4d"), kludge("TOPT 1")},
       "2:250/100.0",
       "2:250/200.1"},
      {"only the first point line resets the other point",
       {kludge("FMPT 5"), kludge("TOPT 3"), kludge("FMPT 6")},
       "250/100.6",
       "250/200.3"},
      {"point copied as text", {kludge("TOPT 12")}, "250/100.0", "250/200.12"},
      {"point with leading blanks dropped and trailing blanks kept",
       {kludge("TOPT   3  ")},
       "250/100.0",
       "250/200.3  "},
      {"TOPT with nothing after the blank",
       {kludge("TOPT ")},
       "250/100.0",
       "250/200."},
      {"MSGID without a point gets .0",
       {kludge("MSGID: 2:250/100 1a2b3c4d")},
       "2:250/100.0",
       "2:250/200.0"},
      {"MSGID with nothing after the blank",
       {kludge("MSGID: ")},
       ".0",
       "250/200.0"},
      {"MSGID address after two blanks",
       {kludge("MSGID:  2:250/100.7 1a2b3c4d")},
       "2:250/100.7",
       "2:250/200.0"},
      {"MSGID without a blank takes the whole line",
       {kludge("MSGID")},
       "MSGID.0",
       "250/200.0"},
      {"INTL origin keeps its trailing blanks",
       {kludge("INTL 2:250/200 1:123/456  ")},
       "1:123/456  .0",
       "2:250/200.0"},
      {"INTL origin follows the first blank from position 6 on",
       {kludge("INTL  2:250/200 1:123/456")},
       "2:250/200 1:123/456.0",
       "2:250/200.0"},
      {"zone from the origin fills a destination zone 0",
       {kludge("INTL 0:250/200 4:250/100")},
       "4:250/100.0",
       "4:250/200.0"},
  });
}

TEST(KludgeAddresses, KeywordsAreMatchedInEitherCaseOnly) {
  expectRows({
      {"every letter of a keyword in either case",
       {kludge("iNtL 2:250/200 1:123/456"), kludge("fMpT 5"),
        kludge("MsGiD: 1:123/456.9 1")},
       "1:123/456.5",
       "2:250/200.0"},
      {"the last letter of MSGID in lower case",
       {kludge("MSGId 2:1/2")},
       "2:1/2.0",
       "2:250/200.0"},
      // A byte that differs from a letter of the keyword in more than its
      // case, or from the blank after it, is no match.
      {"letters with the top bit set",
       {kludge("\xC9NTL 2:250/200 1:123/456"), kludge("TOP\xD4 3"),
        kludge("MSGI\xC4: 2:1/2.7 1")},
       "250/100.0",
       "250/200.0"},
      {"control bytes in the place of letters",
       {kludge("IN\x14L 2:250/200 1:123/456"), kludge("\x06MPT 5"),
        kludge("\x0DSGID: 2:1/2.7 1")},
       "250/100.0",
       "250/200.0"},
      {"marks next to the letters' cases",
       {kludge("INT@ 2:250/200 1:123/456"), kludge("TOP[ 3"), kludge("`MPT 5"),
        kludge("MSGI{ 2:1/2.7 1")},
       "250/100.0",
       "250/200.0"},
      {"a letter after a four-letter keyword",
       {kludge("FMPTX 5"), kludge("TOPTs 3")},
       "250/100.0",
       "250/200.0"},
  });
}

// Only the bytes copied from the line are folded, one by one, so the length of a point makes no
// difference. The bytes ` and { lie just outside a to z and stay. An INTL address that brings its
// own point goes before the point already there: 2:250/200.x`{ ends as 2:250/200.X`{.0.
TEST(KludgeAddresses, TextsTakenFromTheLineInUpperCaseOfTheirLettersOnly) {
  expectRows({
      {"points of every length",
       {kludge("FMPT a"), kludge("TOPT abcdefg")},
       "250/100.A",
       "250/200.ABCDEFG"},
      {"a point of eight bytes",
       {kludge("TOPT abcdefgh")},
       "250/100.0",
       "250/200.ABCDEFGH"},
      {"a point of nine bytes",
       {kludge("TOPT abcdefghi")},
       "250/100.0",
       "250/200.ABCDEFGHI"},
      {"a point of sixteen bytes",
       {kludge("TOPT abcdefghijklmnop")},
       "250/100.0",
       "250/200.ABCDEFGHIJKLMNOP"},
      {"a point of seventeen bytes",
       {kludge("TOPT abcdefghijklmnopq")},
       "250/100.0",
       "250/200.ABCDEFGHIJKLMNOPQ"},
      {"bytes next to a and z and above 0x7F stay",
       {kludge("TOPT `a{z\x80\xE1\xFE\x7F@_~y")},
       "250/100.0",
       "250/200.`A{Z\x80\xE1\xFE\x7F@_~Y"},
      {"an MSGID origin with letters after eight bytes",
       {kludge("msgid: 2:250/100.p`ointz{x 1a2b")},
       "2:250/100.P`OINTZ{X",
       "2:250/200.0"},
      {"INTL addresses with letters",
       {kludge("intl 2:250/200.x`{ 1:123/456.p\xE1q")},
       "1:123/456.P\xE1Q.0",
       "2:250/200.X`{.0"},
  });
}

// One blank or @ at the start of the MSGID address is passed over, and a second ends it: "@@2:1/1"
// leaves an empty origin, which becomes ".0". For a destination zone 0, a one-digit origin zone
// replaces just the 0; otherwise everything up to the origin's first colon replaces "0:". So
// 21:250/100 gives 21:250/200.0, 1.2:250/100 gives 1.2:250/200.0, and an origin without a colon
// just drops the zone.
TEST(KludgeAddresses, MsgidOriginAndZoneEdges) {
  expectRows({
      {"MSGID address after an @",
       {kludge("MSGID: @2:250/100 1a2b")},
       "2:250/100.0",
       "2:250/200.0"},
      {"MSGID domain right after the first byte",
       {kludge("MSGID: 2@fidonet")},
       "2.0",
       "250/200.0"},
      {"MSGID of a blank only", {kludge("MSGID:  ")}, ".0", "250/200.0"},
      {"MSGID of an @ only", {kludge("MSGID: @")}, ".0", "250/200.0"},
      {"MSGID of two @", {kludge("MSGID: @@2:1/1")}, ".0", "250/200.0"},
      {"MSGID with its point before the @",
       {kludge("MSGID: .@2:1/1")},
       ".",
       "250/200.0"},
      {"MSGID with a tab before its address: the word after the first blank",
       {kludge("MSGID:\t2:250/100.7 1")},
       "1.0",
       "250/200.0"},
      {"an origin zone of several digits",
       {kludge("INTL 0:250/200 21:250/100")},
       "21:250/100.0",
       "21:250/200.0"},
      {"an origin beginning with its colon",
       {kludge("MSGID: :250/100 1a2b")},
       ":250/100.0",
       ":250/200.0"},
      {"an origin zone 0 is dropped from both",
       {kludge("MSGID: 0:250/100 1a2b")},
       "250/100.0",
       "250/200.0"},
      {"an origin with its colon after a point",
       {kludge("MSGID: 1.2:250/100 1a2b")},
       "1.2:250/100",
       "1.2:250/200.0"},
  });
}

// Leading blanks are dropped before the blank between the two addresses is looked for, so the
// three in "intl   1:1/1" don't count as that separator, and a line of blanks holds no address at
// all.
TEST(KludgeAddresses, IntlWithOneAddressIsError5) {
  const char* const lines[] = {"INTL 2:250/200", "INTL ", "INTL    ",
                               "intl   1:1/1"};
  TempDir dir;
  for (const char* line : lines) {
    // kludge() must add the 0x01 here: without it line() would take these for ordinary text and
    // nothing would be thrown. The failure comes out of line(), before finish() is reached.
    EXPECT_EQ(failureNumber([&] { resolve(dir, bodyOf({kludge(line)})); }),
              error::kIllegalFunctionCall)
        << line;
  }
}

}  // namespace
}  // namespace arklet
