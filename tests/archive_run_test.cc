// Whole runs of the binary over a netmail area: what the archive, the ledger
// and the report hold after a first run, a second one and runs after the
// area changed, and what failures while archiving leave behind.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "support/expected_output.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "testing/stored_message.h"

namespace arklet::testing {
namespace {

using namespace std::string_literals;

// An archive record stands between a line of four 0x03 bytes and a line of four 0x04 bytes. Both
// are string_views, so the expected texts turn them into std::string before they join a list of
// lines.
constexpr std::string_view kStart = "\x03\x03\x03\x03";
constexpr std::string_view kEnd = "\x04\x04\x04\x04";

// Keeps the permission, set-id and sticky bits and drops the file type. A file that cannot be
// looked at gives 0, which equals none of the modes the tests expect, so a missing file fails the
// check.
unsigned permissionsOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// The file's CR LF lines, sorted, for comparing what a ledger holds
// regardless of the order the failure path writes it in.
std::vector<std::string> sortedLines(const std::string& bytes) {
  // Sorting keeps repeated lines, so a key written twice still makes the ledger differ from the
  // expected one.
  std::vector<std::string> lines = linesOf(bytes);
  std::sort(lines.begin(), lines.end());
  return lines;
}

// A small area as a tosser leaves it: a high-water mark in 1.MSG, kludge
// lines of every kind, a long line, an automated sender, a gap in the
// numbers and a name in lower case.
struct RealisticArea {
  // The map sorts names as text, with 10.MSG before 2.MSG, which is not the order a run visits
  // them in. The expected ledgers therefore list their files in number order and use the map only
  // to look messages up.
  std::map<std::string, StoredMessage> files;

  RealisticArea() {
    StoredMessage highWater;  // no names, no subject, no date
    highWater.dateText = "";
    // The s suffix matters: a plain literal would end at its first NUL and leave the body empty,
    // while this one holds a single NUL byte. The same goes for every body below that ends in one.
    highWater.body = "\0"s;
    files["1.MSG"] = highWater;

    StoredMessage zones;
    zones.fromName = "Jane Sysop";
    zones.toName = "John Point";
    zones.subject = "Zones and points";
    zones.dateText = "14 Mar 94  20:15:42";
    zones.origNet = 123;
    zones.origNode = 456;
    zones.destNet = 250;
    zones.destNode = 200;
    // The bits add up to the Stat line the archive shows: 0x0001 is Pvt, 0x0080 is Kill/Sent and
    // 0x0100 is Local, so 0x0181 gives "Pvt Kill/Sent Local".
    zones.attributes = 0x0181;
    // INTL names the destination first, so the zones are 2 for the receiver and 1 for the sender;
    // FMPT and TOPT add the points, giving 1:123/456.5 and 2:250/200.3. The literal is split
    // before FMPT because F is a hexadecimal digit and would otherwise become part of the \x01
    // escape. TOPT and the others begin with letters that are no such digits and need no split.
    zones.body =
        "\x01INTL 2:250/200 1:123/456\r"
        "\x01"
        "FMPT 5\r"
        "\x01TOPT 3\r"
        "\x01MSGID: 1:123/456.5 1a2b3c4d\r"
        "Hello John,\r"
        "\r"
        "this one crosses zones.\r"
        "\0"s;
    files["2.MSG"] = zones;

    StoredMessage longLine;
    longLine.fromName = "Mika Point";
    longLine.toName = "Jane Sysop";
    longLine.subject = "A long line";
    longLine.dateText = "15 Mar 94  08:02:11";
    longLine.origNet = 250;
    longLine.origNode = 100;
    longLine.destNet = 250;
    longLine.destNode = 200;
    longLine.attributes = 0x0001;
    // With no INTL line, zone 2 comes from MSGID for both addresses, and the sender's point 7 too;
    // the "@fidonet" is left out. The prose breaks at spaces: its first line ends after 75 bytes,
    // at "as", although "one" would bring it to just 79. The digits and letters have no space to
    // break at, so their 100 bytes are cut into 79 and 21.
    longLine.body =
        "\x01MSGID: 2:250/100.7@fidonet 5e6f7a8b\r"
        "Hi Jane, my editor does not break lines, so this whole paragraph "
        "arrives as one long line of text that a reader has to wrap on its "
        "own, which is exactly what the archive should do when it copies a "
        "message like this one.\r"
        "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
        "0123456789abcdefghijklmnopqrstuvwxyzAB\r"
        "\0"s;
    files["3.MSG"] = longLine;

    StoredMessage notice;
    notice.fromName = "ARCmail";
    notice.toName = "Sysop";
    notice.subject = "ARCmail notice";
    // This date is earlier than the one in 3.MSG, yet the report and the ledger keep 4.MSG after
    // it: messages go by file number, not by date.
    notice.dateText = "15 Mar 94  03:00:00";
    notice.origNet = 250;
    notice.origNode = 200;
    notice.destNet = 250;
    notice.destNode = 200;
    notice.attributes = 0x0100;
    notice.body = "Mail bundle sent.\r\0"s;
    files["4.MSG"] = notice;

    StoredMessage plain;
    plain.fromName = "Kim Node";
    plain.toName = "Jane Sysop";
    plain.subject = "Nothing special";
    plain.dateText = "16 Mar 94  19:45:03";
    plain.origNet = 123;
    plain.origNode = 789;
    plain.destNet = 123;
    plain.destNode = 456;
    // With neither INTL nor MSGID there is no zone to print, so the addresses come out as
    // 123/789.0 and 123/456.0. Two carriage returns in a row make an empty line in the archive.
    plain.body = "Jane,\r\rno kludges here.\r\rKim\r\0"s;
    files["6.MSG"] = plain;

    StoredMessage routed;  // text ends at the end of the file, no NUL
    routed.fromName = "Lee Hub";
    routed.toName = "John Point";
    routed.subject = "Point routing";
    routed.dateText = "17 Mar 94  07:07:07";
    routed.origNet = 250;
    routed.origNode = 100;
    routed.destNet = 250;
    routed.destNode = 200;
    routed.attributes = 0x8000;
    // The other archived bodies end in a carriage return and a NUL, and their records have an
    // empty line before the end marker. This one has no NUL, and its record goes straight from the
    // last text line to the marker. The sender's point comes from MSGID here, the receiver's from
    // TOPT.
    routed.body =
        "\x01TOPT 3\r"
        "\x01MSGID: 2:250/100.7 1a2b3c4d\r"
        "Routed to your point.\r";
    files["8.MSG"] = routed;

    StoredMessage crash;
    crash.fromName = "Mika Point";
    crash.toName = "Jane Sysop";
    crash.subject = "Crash reply";
    crash.dateText = "17 Mar 94  22:30:59";
    crash.origNet = 250;
    crash.origNode = 100;
    crash.destNet = 123;
    crash.destNode = 456;
    // Pvt is 0x0001 and Crash is 0x0002, so the Stat line reads "Pvt Crash".
    crash.attributes = 0x0003;
    crash.body =
        "\x01INTL 1:123/456 2:250/100\r"
        "\x01"
        "FMPT 7\r"
        "Got your message across the zones, thanks.\r"
        "\0"s;
    files["10.MSG"] = crash;

    StoredMessage lowerCase;
    lowerCase.fromName = "Otto Zone";
    lowerCase.toName = "Ida Region";
    lowerCase.subject = "Lower case";
    lowerCase.dateText = "18 Mar 94  12:00:00";
    lowerCase.origNet = 1;
    lowerCase.origNode = 2;
    lowerCase.destNet = 3;
    lowerCase.destNode = 4;
    lowerCase.attributes = 0x0101;
    // The kludge counts in lower case too: both addresses get zone 3 from it. 0x8D does not end a
    // line and is copied as it stands, so the words on either side of it stay on one archive line.
    // The literal is split after it because the a of "and" is a hexadecimal digit.
    lowerCase.body =
        "\x01intl 3:3/4 3:1/2\r"
        "Caf\x82 au lait\x8D"
        "and more.\r"
        "\0"s;
    files["12.msg"] = lowerCase;
  }

  // The exclude list names one sender, yet 1.MSG with its empty From name is skipped as well when
  // the list is there. Without a list the same message is archived, as the high-water test below
  // shows.
  void writeTo(const TempDir& cwd) const {
    cwd.mkdir("mail");
    for (const auto& [name, message] : files) {
      writeFileBytes(cwd.file("mail/" + name), storedMessageBytes(message));
    }
    cwd.write("EXCLUDE.AKL", "; automated senders\r\nARCmail\r\n");
  }

  // The ledger after a run over the given files, in visiting order.
  std::string ledgerFor(const std::vector<std::string>& names) const {
    // Keys go in as they are, without the escaping that NUL bytes get in a ledger, so 1.MSG must
    // not be passed here; highWaterLedgerLine gives its line. A name that is not in the area makes
    // at() throw instead of adding an empty message.
    std::string ledger;
    for (const std::string& name : names) {
      ledger += keyOf(files.at(name)) + "\r\n";
    }
    return ledger;
  }
};

// The high-water mark's key is 19 NUL bytes (its date); the ledger writes
// it with each NUL as 0x10 0x40 so that it reads back as the same key.
std::string highWaterLedgerLine() {
  // Each of the 19 NUL bytes becomes two, so the line is 38 bytes long before its CR LF.
  std::string line;
  for (int i = 0; i < 19; ++i) line += "\x10\x40";
  return line + "\r\n";
}

const std::vector<std::string> kVisitOrder = {
    "1.MSG", "2.MSG", "3.MSG", "4.MSG", "6.MSG", "8.MSG", "10.MSG", "12.msg"};

// Holds six records in number order, for 2, 3, 6, 8, 10 and 12; the skipped 1.MSG and 4.MSG leave
// no trace. Each record has five header lines and an empty line, then the message text with its
// kludge lines kept. A kludge keeps its 0x01 byte and its place in the text even where its zone or
// point already went into the From and To lines.
std::string archiveAfterFirstRun() {
  return joinedLines({
             std::string(kStart),
             "Post: 14 Mar 94  20:15:42",
             "From: Jane Sysop, 1:123/456.5",
             "To:   John Point, 2:250/200.3",
             "Subj: Zones and points",
             "Stat: Pvt Kill/Sent Local",
             "",
             "\x01INTL 2:250/200 1:123/456",
             "\x01"
             "FMPT 5",
             "\x01TOPT 3",
             "\x01MSGID: 1:123/456.5 1a2b3c4d",
             "Hello John,",
             "",
             "this one crosses zones.",
             "",
             std::string(kEnd),
         }) +
         joinedLines({
             std::string(kStart),
             "Post: 15 Mar 94  08:02:11",
             "From: Mika Point, 2:250/100.7",
             "To:   Jane Sysop, 2:250/200.0",
             "Subj: A long line",
             "Stat: Pvt",
             "",
             "\x01MSGID: 2:250/100.7@fidonet 5e6f7a8b",
             "Hi Jane, my editor does not break lines, so this whole paragraph "
             "arrives as",
             "one long line of text that a reader has to wrap on its own, "
             "which is exactly",
             "what the archive should do when it copies a message like this "
             "one.",
             "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
             "0123456789abcdefg",
             "hijklmnopqrstuvwxyzAB",
             "",
             std::string(kEnd),
         }) +
         joinedLines({
             std::string(kStart),
             "Post: 16 Mar 94  19:45:03",
             "From: Kim Node, 123/789.0",
             "To:   Jane Sysop, 123/456.0",
             "Subj: Nothing special",
             "Stat:",
             "",
             "Jane,",
             "",
             "no kludges here.",
             "",
             "Kim",
             "",
             std::string(kEnd),
         }) +
         joinedLines({
             std::string(kStart),
             "Post: 17 Mar 94  07:07:07",
             "From: Lee Hub, 2:250/100.7",
             "To:   John Point, 2:250/200.3",
             "Subj: Point routing",
             "Stat: UpdateReq",
             "",
             "\x01TOPT 3",
             "\x01MSGID: 2:250/100.7 1a2b3c4d",
             "Routed to your point.",
             std::string(kEnd),
         }) +
         joinedLines({
             std::string(kStart),
             "Post: 17 Mar 94  22:30:59",
             "From: Mika Point, 2:250/100.7",
             "To:   Jane Sysop, 1:123/456.0",
             "Subj: Crash reply",
             "Stat: Pvt Crash",
             "",
             "\x01INTL 1:123/456 2:250/100",
             "\x01"
             "FMPT 7",
             "Got your message across the zones, thanks.",
             "",
             std::string(kEnd),
         }) +
         joinedLines({
             std::string(kStart),
             "Post: 18 Mar 94  12:00:00",
             "From: Otto Zone, 3:1/2.0",
             "To:   Ida Region, 3:3/4.0",
             "Subj: Lower case",
             "Stat: Pvt Local",
             "",
             "\x01intl 3:3/4 3:1/2",
             "Caf\x82 au lait\x8D"
             "and more.",
             "",
             std::string(kEnd),
         });
}

// Four runs share one directory, and each starts from the archive and ledger the run before it
// left, so the steps cannot be reordered or taken out singly. The variables archive and
// ledgerWithoutSix carry the expected state from one step to the next.
TEST(RealisticArea, FirstRunArchivesEachNewMessageAndLaterRunsOnlyNewOnes) {
  TempDir cwd;
  const RealisticArea area;
  area.writeTo(cwd);
  // The names stand in byte order, where "1.MSG" comes before "10.MSG" because the dot sorts
  // before the digits. Comparing the whole directory also shows that a run leaves no temporary
  // ledger behind.
  const std::vector<std::string> areaFiles = {"1.MSG", "10.MSG", "12.msg",
                                              "2.MSG", "3.MSG",  "4.MSG",
                                              "6.MSG", "8.MSG",  "MSGDUPE.AKL"};
  // Only the archive is added to the working directory: an undo file still there after a run would
  // make this comparison fail.
  const std::vector<std::string> cwdFiles = {"EXCLUDE.AKL", "NETMAIL.MSG",
                                             "mail"};

  // First run: every message is new; the high-water mark, having no From
  // name, and ARCmail are excluded.
  const RunResult first = runDirect(cwd, {"mail", "/D"});
  EXPECT_EQ(first.exitStatus, 0);
  // The total of 8 counts the two skipped messages, while the last count covers only the 6 that
  // were archived. Skipped messages are reported at their place in the visiting order, between the
  // saved ones.
  EXPECT_EQ(first.stdoutBytes,
            directReport({
                std::string(kBanner),
                std::string(kScanning),
                "\xFE 8 message(s) total in MAIL\\",
                "\xFE Skipping message from  to ",
                std::string(kSaving),
                "    from Jane Sysop, 1:123/456.5 to John Point, 2:250/200.3",
                std::string(kSaving),
                "    from Mika Point, 2:250/100.7 to Jane Sysop, 2:250/200.0",
                "\xFE Skipping message from ARCmail to Sysop",
                std::string(kSaving),
                "    from Kim Node, 123/789.0 to Jane Sysop, 123/456.0",
                std::string(kSaving),
                "    from Lee Hub, 2:250/100.7 to John Point, 2:250/200.3",
                std::string(kSaving),
                "    from Mika Point, 2:250/100.7 to Jane Sysop, 1:123/456.0",
                std::string(kSaving),
                "    from Otto Zone, 3:1/2.0 to Ida Region, 3:3/4.0",
                "\xFE 6 message(s) saved.",
                std::string(kComplete),
            }));
  EXPECT_EQ(first.stderrBytes, "");
  const std::string archive = archiveAfterFirstRun();
  EXPECT_EQ(cwd.read("NETMAIL.MSG"), archive);
  // Skipped messages are recorded as well, 1.MSG and 4.MSG among them. That is why the next run
  // does not report them as skipped again.
  const std::string ledger = highWaterLedgerLine() +
                             area.ledgerFor({"2.MSG", "3.MSG", "4.MSG", "6.MSG",
                                             "8.MSG", "10.MSG", "12.msg"});
  EXPECT_EQ(cwd.read("mail/MSGDUPE.AKL"), ledger);
  EXPECT_EQ(entriesOf(cwd.file("mail")), areaFiles);
  EXPECT_EQ(entriesOf(cwd.path()), cwdFiles);

  // Second run: everything is in the ledger.
  const RunResult second = runDirect(cwd, {"/D", "mail"});
  EXPECT_EQ(second.exitStatus, 0);
  // A message in the ledger passes without a line of its own, even one whose sender is excluded.
  // With nothing saved, the line that counts saved messages is missing too, not printed with a
  // zero.
  EXPECT_EQ(second.stdoutBytes,
            directReport({std::string(kBanner), std::string(kScanning),
                          "\xFE 8 message(s) total in MAIL\\",
                          std::string(kComplete)}));
  EXPECT_EQ(cwd.read("NETMAIL.MSG"), archive);
  EXPECT_EQ(cwd.read("mail/MSGDUPE.AKL"), ledger);
  EXPECT_EQ(entriesOf(cwd.file("mail")), areaFiles);
  EXPECT_EQ(entriesOf(cwd.path()), cwdFiles);

  // A message file taken away keeps its key, after those of the messages
  // there.
  ASSERT_TRUE(std::filesystem::remove(cwd.file("mail/6.MSG")));
  const RunResult third = runDirect(cwd, {"/D", "mail"});
  EXPECT_EQ(third.exitStatus, 0);
  EXPECT_EQ(third.stdoutBytes,
            directReport({std::string(kBanner), std::string(kScanning),
                          "\xFE 7 message(s) total in MAIL\\",
                          std::string(kComplete)}));
  // The keys of the seven messages still present, in visiting order. The third run's ledger puts
  // the key of 6.MSG behind them, moved from its old place between 4.MSG and 8.MSG; the fourth
  // run's ledger builds on the same seven.
  const std::string ledgerWithoutSix =
      highWaterLedgerLine() +
      area.ledgerFor({"2.MSG", "3.MSG", "4.MSG", "8.MSG", "10.MSG", "12.msg"});
  EXPECT_EQ(cwd.read("mail/MSGDUPE.AKL"),
            ledgerWithoutSix + area.ledgerFor({"6.MSG"}));
  EXPECT_EQ(cwd.read("NETMAIL.MSG"), archive);

  // A new message is the only one saved.
  StoredMessage late;
  late.fromName = "Eva Echo";
  late.toName = "Jane Sysop";
  late.subject = "Late arrival";
  late.dateText = "19 Mar 94  09:30:00";
  late.origNet = 250;
  late.origNode = 300;
  late.destNet = 250;
  late.destNode = 200;
  late.body = "One more.\r\0"s;
  // The number 14 is the highest in the area, so this message is visited last. It also brings the
  // total back to 8 after the removal of 6.MSG.
  writeFileBytes(cwd.file("mail/14.MSG"), storedMessageBytes(late));
  const RunResult fourth = runDirect(cwd, {"mail", "/d"});
  EXPECT_EQ(fourth.exitStatus, 0);
  EXPECT_EQ(
      fourth.stdoutBytes,
      directReport({std::string(kBanner), std::string(kScanning),
                    "\xFE 8 message(s) total in MAIL\\", std::string(kSaving),
                    "    from Eva Echo, 250/300.0 to Jane Sysop, "
                    "250/200.0",
                    "\xFE 1 message(s) saved.", std::string(kComplete)}));
  // The new record is added behind the six old ones, whose bytes must not change.
  EXPECT_EQ(cwd.read("NETMAIL.MSG"),
            archive + joinedLines(
                          {std::string(kStart), "Post: 19 Mar 94  09:30:00",
                           "From: Eva Echo, 250/300.0",
                           "To:   Jane Sysop, 250/200.0", "Subj: Late arrival",
                           "Stat:", "", "One more.", "", std::string(kEnd)}));
  // The new key goes in front of the one of 6.MSG, not at the end of the file: keys of messages
  // that are there come first, and those of missing messages follow.
  EXPECT_EQ(
      cwd.read("mail/MSGDUPE.AKL"),
      ledgerWithoutSix + keyOf(late) + "\r\n" + area.ledgerFor({"6.MSG"}));
  EXPECT_EQ(entriesOf(cwd.path()), cwdFiles);
}

// With no exclude list, a pseudo-message such as a high-water mark is
// archived like any other message, its NUL date bytes as they stand.
TEST(RealisticArea, HighWaterMarkIsArchivedWhenNotExcluded) {
  TempDir cwd;
  const RealisticArea area;
  cwd.mkdir("mail");
  writeFileBytes(cwd.file("mail/1.MSG"),
                 storedMessageBytes(area.files.at("1.MSG")));
  const RunResult first = runDirect(cwd, {"mail", "/D"});
  EXPECT_EQ(first.exitStatus, 0);
  EXPECT_EQ(first.stdoutBytes,
            directReport({std::string(kBanner), std::string(kScanning),
                          "\xFE 1 message(s) total in MAIL\\",
                          std::string(kSaving), "    from , 0/0.0 to , 0/0.0",
                          "\xFE 1 message(s) saved.", std::string(kComplete)}));
  // The date is built with a count because a literal of NUL bytes would come out empty. Of the two
  // empty lines after Stat, one ends the header and the other comes from the body, which is a
  // single NUL.
  const std::string record = joinedLines(
      {std::string(kStart), "Post: " + std::string(19, '\0'), "From: , 0/0.0",
       "To:   , 0/0.0", "Subj: ", "Stat:", "", "", std::string(kEnd)});
  EXPECT_EQ(cwd.read("NETMAIL.MSG"), record);
  EXPECT_EQ(cwd.read("mail/MSGDUPE.AKL"), highWaterLedgerLine());
  // The parentheses are needed: the preprocessor would take the comma inside the braces as one
  // between macro arguments.
  EXPECT_EQ(entriesOf(cwd.path()),
            (std::vector<std::string>{"NETMAIL.MSG", "mail"}));

  const RunResult second = runDirect(cwd, {"mail", "/D"});
  EXPECT_EQ(second.stdoutBytes,
            directReport({std::string(kBanner), std::string(kScanning),
                          "\xFE 1 message(s) total in MAIL\\",
                          std::string(kComplete)}));
  // An unchanged archive proves that the escaped ledger line is read back as 19 NUL bytes. If it
  // came back as anything else, the message would look new and be archived a second time.
  EXPECT_EQ(cwd.read("NETMAIL.MSG"), record);
}

// Two messages: the first one passes without being archived (it is in the
// ledger or excluded), the second one is new.
struct FailingArea {
  StoredMessage first;
  StoredMessage second;

  // Neither message sets a date, so both keep the default of StoredMessage, which is the one the
  // expected records show in their Post line. Attributes are not set either, which leaves Stat
  // empty.
  FailingArea() {
    first.fromName = "ARCmail";
    first.toName = "Sysop";
    first.subject = "Bundle";
    first.origNet = 250;
    first.origNode = 1;
    first.destNet = 250;
    first.destNode = 2;
    first.body = "Sent.\r\0"s;
    second.fromName = "Jane Sysop";
    second.toName = "John Point";
    second.subject = "Hello";
    second.origNet = 250;
    second.origNode = 1;
    second.destNet = 250;
    second.destNode = 3;
    second.body = "Hi.\r\0"s;
  }

  // Writes neither a ledger nor an exclude list. A test that wants the first message passed over
  // adds its key to MSGDUPE.AKL or its sender to EXCLUDE.AKL; with neither, both messages are new.
  void writeTo(const TempDir& cwd) const {
    cwd.mkdir("mail");
    writeFileBytes(cwd.file("mail/1.MSG"), storedMessageBytes(first));
    writeFileBytes(cwd.file("mail/2.MSG"), storedMessageBytes(second));
  }
};

TEST(ArchiveFailures, ReadOnlyArchiveIsErrorSeventyFiveAndKeepsTheLedger) {
  TempDir cwd;
  const FailingArea area;
  area.writeTo(cwd);
  // The key of the missing message stands first here, where a successful run would not leave it.
  // Both keys must outlast the failure, but their order may change, so the ledger is compared by
  // its sorted lines.
  const std::string oldLedger =
      "Key of a message gone since\r\n" + keyOf(area.first) + "\r\n";
  cwd.write("mail/MSGDUPE.AKL", oldLedger);
  cwd.write("NETMAIL.MSG", "Earlier records\r\n");
  ASSERT_EQ(::chmod(cwd.file("NETMAIL.MSG").c_str(), 0444), 0);

  const RunResult result = runDirect(cwd, {"mail", "/D"});
  std::vector<std::string> report = {
      std::string(kBanner), std::string(kScanning),
      "\xFE 2 message(s) total in MAIL\\", std::string(kSaving),
      "    from Jane Sysop, 250/1.0 to John Point, 250/3.0"};
  // The notice follows the lines that announce the message: the run reports what it is saving
  // before it finds that the archive cannot be opened. No count of saved messages and no closing
  // line come after it.
  for (const std::string& line : unknownErrorNotice(75)) {
    report.push_back(line);
  }
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.stdoutBytes, directReport(report));
  EXPECT_EQ(result.stderrBytes,
            "arklet: NETMAIL.MSG: cannot open for writing: File is "
            "read-only; make it writable (chmod u+w)\n");
  EXPECT_EQ(cwd.read("NETMAIL.MSG"), "Earlier records\r\n");
  // Every line the ledger held stays; the message that failed is not
  // recorded, so the next run archives it.
  EXPECT_EQ(sortedLines(cwd.read("mail/MSGDUPE.AKL")), sortedLines(oldLedger));
  EXPECT_EQ(entriesOf(cwd.file("mail")),
            (std::vector<std::string>{"1.MSG", "2.MSG", "MSGDUPE.AKL"}));
  EXPECT_EQ(entriesOf(cwd.path()),
            (std::vector<std::string>{"NETMAIL.MSG", "mail"}));

  // Once the archive may be written again, the message is saved whole.
  ASSERT_EQ(::chmod(cwd.file("NETMAIL.MSG").c_str(), 0644), 0);
  const RunResult again = runDirect(cwd, {"mail", "/D"});
  EXPECT_EQ(again.exitStatus, 0);
  EXPECT_EQ(cwd.read("NETMAIL.MSG"),
            "Earlier records\r\n" +
                joinedLines({std::string(kStart), "Post: 01 Jan 94  12:00:00",
                             "From: Jane Sysop, 250/1.0",
                             "To:   John Point, 250/3.0", "Subj: Hello",
                             "Stat:", "", "Hi.", "", std::string(kEnd)}));
  // The successful run puts the ledger in order: the two messages present, by number, then the key
  // that stood first before.
  EXPECT_EQ(cwd.read("mail/MSGDUPE.AKL"),
            keyOf(area.first) + "\r\n" + keyOf(area.second) + "\r\n" +
                "Key of a message gone since\r\n");
}

// A directory where one of the run's own files goes is no file the run
// may open, delete or create: error 75 whichever of them it is, and the
// ledger as it was.
TEST(ArchiveFailures, ADirectoryInTheRunsOwnFilesPlaceIsErrorSeventyFive) {
  const char* const names[] = {"NETMAIL.MSG", "NETMAIL.MSG.undo",
                               "mail/MSGDUPE.AKL", "mail/MSGDUPE.AKL.new"};
  // Every name gets a fresh directory, so what one failure leaves behind cannot affect the next.
  for (const char* name : names) {
    TempDir cwd;
    const FailingArea area;
    area.writeTo(cwd);
    const std::string oldLedger = keyOf(area.first) + "\r\n";
    // Comparing through string_view compares the characters; two const char pointers would be
    // compared by address. When the ledger's own name is the directory, no ledger file can be
    // written there, and the check of its contents further down is left out for the same reason.
    if (std::string_view(name) != "mail/MSGDUPE.AKL") {
      cwd.write("mail/MSGDUPE.AKL", oldLedger);
    }
    cwd.mkdir(name);

    const RunResult result = runDirect(cwd, {"mail", "/D"});
    EXPECT_EQ(result.exitStatus, 1) << name;
    const std::vector<std::string> notice = unknownErrorNotice(75);
    // Only the last line of the notice is compared, because the four names need not stop the run
    // at the same point and the report before it may differ.
    EXPECT_TRUE(result.stdoutBytes.ends_with(directReport({notice.back()})))
        << name << "\n"
        << result.stdoutBytes;
    EXPECT_NE(result.stderrBytes.find("Is a directory"), std::string::npos)
        << name << ": " << result.stderrBytes;
    EXPECT_TRUE(std::filesystem::is_directory(cwd.file(name))) << name;
    if (std::string_view(name) != "mail/MSGDUPE.AKL") {
      EXPECT_EQ(cwd.read("mail/MSGDUPE.AKL"), oldLedger) << name;
    }
  }
}

TEST(ArchiveFailures, FullDiskIsErrorSixtyOneAndKeepsTheLedger) {
  TempDir cwd;
  const FailingArea area;
  area.writeTo(cwd);
  // Excluding the first message gives the run something to record before the failure, so the test
  // can tell a ledger that was brought up to date from one that was left alone.
  cwd.write("EXCLUDE.AKL", "ARCmail\r\n");
  const std::string oldLedger = "Key of a message gone since\r\n";
  cwd.write("mail/MSGDUPE.AKL", oldLedger);
  ASSERT_EQ(::chmod(cwd.file("mail/MSGDUPE.AKL").c_str(), 0640), 0);
  // The disk fills 100 bytes into the record (a file-size limit, which the
  // captured report stays below).
  const std::string earlier(1000, 'e');
  // The new record starts at offset 1000 and would be 122 bytes long, ending at 1122. The limit of
  // 1100 therefore falls inside it, just after the Subj line.
  cwd.write("NETMAIL.MSG", earlier);

  const RunResult result = runArklet({.args = {"mail", "/D"},
                                      .workDir = cwd.path(),
                                      .limits = {{RLIMIT_FSIZE, 1100}}});
  std::vector<std::string> report = {
      std::string(kBanner),
      std::string(kScanning),
      "\xFE 2 message(s) total in MAIL\\",
      "\xFE Skipping message from ARCmail to Sysop",
      std::string(kSaving),
      "    from Jane Sysop, 250/1.0 to John Point, 250/3.0"};
  for (const std::string& line : unknownErrorNotice(61)) {
    report.push_back(line);
  }
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.stdoutBytes, directReport(report));
  EXPECT_TRUE(result.stderrBytes.starts_with("arklet: NETMAIL.MSG: "))
      << result.stderrBytes;
  // Exactly one line: the failure is told once, and saving the ledger afterwards adds no complaint
  // of its own.
  EXPECT_EQ(
      std::count(result.stderrBytes.begin(), result.stderrBytes.end(), '\n'),
      1);
  // The skipped message is recorded, the one that failed is not, and the old
  // line stays.
  EXPECT_EQ(sortedLines(cwd.read("mail/MSGDUPE.AKL")),
            sortedLines(oldLedger + keyOf(area.first) + "\r\n"));
  // The failure path changed the ledger, since it now holds the skipped message's key, and the
  // mode set above must outlast that.
  EXPECT_EQ(permissionsOf(cwd.file("mail/MSGDUPE.AKL")), 0640u);
  EXPECT_EQ(entriesOf(cwd.file("mail")),
            (std::vector<std::string>{"1.MSG", "2.MSG", "MSGDUPE.AKL"}));
  // The file is back to its 1000 bytes. Anything of the record that fitted below the limit has to
  // go, or the next run would append behind half a record.
  EXPECT_EQ(cwd.read("NETMAIL.MSG"), earlier) << "the torn record is cut back";
  EXPECT_EQ(entriesOf(cwd.path()),
            (std::vector<std::string>{"EXCLUDE.AKL", "NETMAIL.MSG", "mail"}));
}

TEST(FixedNames, ListAndArchiveFilesAreFoundWhateverTheirLetterCase) {
  TempDir cwd;
  const FailingArea area;
  area.writeTo(cwd);
  cwd.write("mail/msgdupe.akl", "Key of a message gone since\r\n");
  // The list's entry differs in case from the sender's name as well, and the report shows it still
  // matches. The ledger holds no key for this message, so the list alone is what makes it pass.
  cwd.write("exclude.akl", "arcmail\r\n");
  cwd.write("netmail.msg", "Earlier records\r\n");
  const RunResult result = runDirect(cwd, {"mail", "/D"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.stdoutBytes,
            directReport({std::string(kBanner), std::string(kScanning),
                          "\xFE 2 message(s) total in MAIL\\",
                          "\xFE Skipping message from ARCmail to Sysop",
                          std::string(kSaving),
                          "    from Jane Sysop, 250/1.0 to John Point, 250/3.0",
                          "\xFE 1 message(s) saved.", std::string(kComplete)}));
  EXPECT_EQ(cwd.read("netmail.msg"),
            "Earlier records\r\n" +
                joinedLines({std::string(kStart), "Post: 01 Jan 94  12:00:00",
                             "From: Jane Sysop, 250/1.0",
                             "To:   John Point, 250/3.0", "Subj: Hello",
                             "Stat:", "", "Hi.", "", std::string(kEnd)}));
  EXPECT_EQ(cwd.read("mail/msgdupe.akl"),
            keyOf(area.first) + "\r\n" + keyOf(area.second) + "\r\n" +
                "Key of a message gone since\r\n");
  // The run writes to the names it found. If it used the upper-case spelling, a file system that
  // tells case apart would show a second ledger here, and a second archive in the check below.
  EXPECT_EQ(entriesOf(cwd.file("mail")),
            (std::vector<std::string>{"1.MSG", "2.MSG", "msgdupe.akl"}));
  EXPECT_EQ(entriesOf(cwd.path()),
            (std::vector<std::string>{"exclude.akl", "mail", "netmail.msg"}));
}

TEST(MendedFaults, LedgerReplacementKeepsItsPermissionBits) {
  TempDir cwd;
  const FailingArea area;
  area.writeTo(cwd);
  cwd.write("mail/MSGDUPE.AKL", keyOf(area.first) + "\r\n");
  ASSERT_EQ(::chmod(cwd.file("mail/MSGDUPE.AKL").c_str(), 0640), 0);
  const RunResult result = runDirect(cwd, {"mail", "/D"});
  EXPECT_EQ(result.exitStatus, 0);
  // The second message adds a key, so the ledger really was written anew and the mode checked next
  // is not that of an untouched file.
  EXPECT_EQ(cwd.read("mail/MSGDUPE.AKL"),
            keyOf(area.first) + "\r\n" + keyOf(area.second) + "\r\n");
  // A first ledger is created with 0600, as the file mode test below shows, so 0640 here can only
  // have been carried over from the old ledger.
  EXPECT_EQ(permissionsOf(cwd.file("mail/MSGDUPE.AKL")), 0640u);
  EXPECT_EQ(entriesOf(cwd.file("mail")),
            (std::vector<std::string>{"1.MSG", "2.MSG", "MSGDUPE.AKL"}));
}

// Netmail is private: whatever the umask, the archive and a first ledger
// are their owner's alone; an archive and a ledger that are there keep
// their modes, so that one shared on purpose stays shared.
TEST(FileModes, CreatedFilesAreTheOwnersAloneAndExistingOnesKeepTheirModes) {
  // The masks run from one that removes nothing to one that removes every right of group and
  // others. A umask can only take bits away, so 0600 under mask 0000 shows that the file was
  // created with that mode, not trimmed to it.
  for (const int mask : {0000, 0022, 0077}) {
    SCOPED_TRACE(::testing::Message() << "umask " << std::oct << mask);
    const FailingArea area;
    {
      TempDir cwd;
      area.writeTo(cwd);
      const RunResult result = runArklet({.args = {"mail", "/D"},
                                          .workDir = cwd.path(),
                                          .fileModeMask = mask});
      EXPECT_EQ(result.exitStatus, 0) << result.stderrBytes;
      // With no exclude list and no ledger, both messages are new, so this run creates the archive
      // and the ledger itself.
      EXPECT_EQ(permissionsOf(cwd.file("NETMAIL.MSG")), 0600u);
      EXPECT_EQ(permissionsOf(cwd.file("mail/MSGDUPE.AKL")), 0600u);
      EXPECT_EQ(entriesOf(cwd.path()),
                (std::vector<std::string>{"NETMAIL.MSG", "mail"}));
    }
    {
      TempDir cwd;
      area.writeTo(cwd);
      cwd.write("NETMAIL.MSG", "Earlier records\r\n");
      ASSERT_EQ(::chmod(cwd.file("NETMAIL.MSG").c_str(), 0644), 0);
      cwd.write("mail/MSGDUPE.AKL", keyOf(area.first) + "\r\n");
      // Under mask 0077 a newly created file asked for as 0640 would end up as 0600. Finding 0640
      // afterwards shows that the old mode is kept in spite of the umask.
      ASSERT_EQ(::chmod(cwd.file("mail/MSGDUPE.AKL").c_str(), 0640), 0);
      const RunResult result = runArklet({.args = {"mail", "/D"},
                                          .workDir = cwd.path(),
                                          .fileModeMask = mask});
      EXPECT_EQ(result.exitStatus, 0) << result.stderrBytes;
      // Makes sure the run did append to the archive; otherwise its mode would be unchanged for
      // want of any write.
      EXPECT_NE(cwd.read("NETMAIL.MSG"), "Earlier records\r\n");
      EXPECT_EQ(permissionsOf(cwd.file("NETMAIL.MSG")), 0644u);
      EXPECT_EQ(permissionsOf(cwd.file("mail/MSGDUPE.AKL")), 0640u);
    }
  }
}

// A run that was killed leaves its temporary ledger behind; it is no
// message, and the next run goes on as if it were not there.
TEST(MendedFaults, LeftoverTemporaryLedgerDoesNotBlockARun) {
  TempDir cwd;
  const FailingArea area;
  area.writeTo(cwd);
  cwd.write("mail/MSGDUPE.AKL", keyOf(area.first) + "\r\n");
  // The leftover lies in the mail directory itself, where the messages are looked for. The report
  // must still count 2 messages.
  cwd.write("mail/MSGDUPE.AKL.abcdef", "half a ledger");
  const RunResult result = runDirect(cwd, {"mail", "/D"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(
      result.stdoutBytes,
      directReport({std::string(kBanner), std::string(kScanning),
                    "\xFE 2 message(s) total in MAIL\\", std::string(kSaving),
                    "    from Jane Sysop, 250/1.0 to John Point, 250/3.0",
                    "\xFE 1 message(s) saved.", std::string(kComplete)}));
  EXPECT_EQ(cwd.read("mail/MSGDUPE.AKL"),
            keyOf(area.first) + "\r\n" + keyOf(area.second) + "\r\n");
  // The leftover is neither taken over nor deleted: its bytes are the same after the run.
  EXPECT_EQ(cwd.read("mail/MSGDUPE.AKL.abcdef"), "half a ledger");
}

// SIGPIPE is ignored: a report nobody reads is a failed write that ends the
// run with status 1, not a kill, and the ledger stays whole.
TEST(MendedFaults, ClosedReportPipeEndsTheRunWithStatusOne) {
  for (const bool direct : {true, false}) {
    SCOPED_TRACE(direct ? "direct" : "console device without a terminal");
    TempDir cwd;
    const FailingArea area;
    area.writeTo(cwd);
    const std::string ledger = keyOf(area.first) + "\r\n";
    cwd.write("mail/MSGDUPE.AKL", ledger);
    RunOptions options{.workDir = cwd.path()};
    // Without /D the report takes the other way out, the console device. Both ways have to turn a
    // failed write into the same ending.
    options.args = direct ? std::vector<std::string>{"mail", "/D"}
                          : std::vector<std::string>{"mail"};
    options.closedStdoutPipe = true;
    const RunResult result = runArklet(options);
    // A process killed by SIGPIPE would not exit with a status of its own, so 1 means the failed
    // write was noticed and handled.
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_TRUE(result.stderrBytes.starts_with("arklet: "))
        << result.stderrBytes;
    EXPECT_EQ(
        std::count(result.stderrBytes.begin(), result.stderrBytes.end(), '\n'),
        1)
        << result.stderrBytes;
    // The second message's key is absent, so it still counts as new for a later run.
    EXPECT_EQ(cwd.read("mail/MSGDUPE.AKL"), ledger);
    EXPECT_EQ(entriesOf(cwd.file("mail")),
              (std::vector<std::string>{"1.MSG", "2.MSG", "MSGDUPE.AKL"}));
    // No archive is left in the working directory. A record without its key in the ledger would be
    // archived again by the next run, so the archive and the ledger have to agree.
    EXPECT_EQ(entriesOf(cwd.path()), std::vector<std::string>{"mail"});
  }
}

}  // namespace
}  // namespace arklet::testing
