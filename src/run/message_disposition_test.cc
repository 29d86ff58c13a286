#include "run/message_disposition.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "archive/record_format.h"
#include "host/run_failure.h"
#include "support/expected_output.h"
#include "support/scratch_run.h"
#include "testing/stored_message.h"

namespace arklet {
namespace {

using namespace std::string_literals;
using testing::keyOf;
using testing::StoredMessage;

StoredMessage message(std::string from, std::string to) {
  StoredMessage m;
  m.fromName = std::move(from);
  m.toName = std::move(to);
  m.subject = "Zones";
  m.origNet = 250;
  m.origNode = 100;
  m.destNet = 250;
  m.destNode = 200;
  m.body = "Hello\r\0"s;
  return m;
}

// One run's worth of lists around processMessage: a netmail directory with
// its ledger, and a current directory with the exclude list and archive.
struct Disposition : testing::ScratchRun {
  // ledgerText and excludeText become the two list files before loading;
  // an excludeText of nullopt leaves EXCLUDE.AKL missing.
  Disposition(const std::string& ledgerText,
              const std::optional<std::string>& excludeText) {
    area.write("MSGDUPE.AKL", ledgerText);
    if (excludeText) cwd.write("EXCLUDE.AKL", *excludeText);
    ledger.load();
    ledger.openOutput();
    excludeList.load(host);
  }

  std::string put(const StoredMessage& m) {
    const std::string path = area.file("7.MSG");
    testing::writeFileBytes(path, testing::storedMessageBytes(m));
    return path;
  }

  // The ledger as the end of the run leaves it.
  std::string closedLedger() {
    ledger.close();
    return area.read("MSGDUPE.AKL");
  }
};

TEST(Disposition, SettlesEachMessageAndRecordsItsKey) {
  struct Row {
    const char* name;
    StoredMessage stored;
    std::string ledger;
    std::optional<std::string> exclude;
    std::string report;
    bool archived;
  };
  const StoredMessage arcmail = message("ARCmail", "Sysop");
  const StoredMessage jane = message("Jane Sysop", "John Point");
  const StoredMessage noName = message("", "Sysop");
  const std::string saveReport =
      "\xFE Saving message:\r\n"
      "    from Jane Sysop, 250/100.0 to John Point, 250/200.0\r\n";
  const Row rows[] = {
      {"already saved", jane, keyOf(jane) + "\r\n", std::nullopt, "", false},
      {"excluded", arcmail, "", "ARCMAIL\r\n",
       "\xFE Skipping message from ARCmail to Sysop\r\n", false},
      {"new", jane, "", std::nullopt, saveReport, true},
      {"new, another sender listed", jane, "Someone else\r\n", "ARCMAIL\r\n",
       saveReport, true},
      {"new beside other keys", jane, "a key\r\n" + keyOf(arcmail) + "\r\n",
       "ARCMAIL\r\n", saveReport, true},
      {"empty From name while names are listed", noName, "", "ARCMAIL\r\n",
       "\xFE Skipping message from  to Sysop\r\n", false},
      {"listed sender already in the ledger", arcmail, keyOf(arcmail) + "\r\n",
       "ARCMAIL\r\n", "", false},
  };
  for (const Row& row : rows) {
    Disposition d(row.ledger, row.exclude);
    d.host.noteReads("7.MSG");
    processMessage(d.run, d.put(row.stored));
    // One read from the start settles each: it asks for one byte beyond
    // the file's length, so that it finds the whole of a short message.
    const std::vector<std::string>& reads = d.host.reads();
    const size_t length = testing::storedMessageBytes(row.stored).size();
    ASSERT_EQ(reads.size(), 1U) << row.name;
    EXPECT_EQ(reads.front(), "0 " + std::to_string(length + 1)) << row.name;
    EXPECT_EQ(d.host.output(), row.report) << row.name;
    EXPECT_EQ(d.counters.savedCount, row.archived ? 1 : 0) << row.name;
    EXPECT_EQ(d.cwd.exists("NETMAIL.MSG"), row.archived) << row.name;
    if (row.archived) {
      EXPECT_TRUE(d.cwd.read("NETMAIL.MSG").starts_with("\x03\x03\x03\x03\r\n"))
          << row.name;
    }
    // The key visited first, then the old lines other than it.
    const std::string line = keyOf(row.stored) + "\r\n";
    EXPECT_EQ(d.closedLedger(), line + (row.ledger == line ? "" : row.ledger))
        << row.name;
  }
}

TEST(Disposition, KeyHasNoSeparators) {
  const StoredMessage first = message("AB", "C");
  const StoredMessage second = message("A", "BC");
  MessageHeader a, b;
  a.fromName = "AB";
  a.toName = "C";
  b.fromName = "A";
  b.toName = "BC";
  a.subject = b.subject = "Zones";
  a.dateText = b.dateText = first.dateText;
  EXPECT_EQ(messageKey(a), "ABCZones" + first.dateText);
  EXPECT_EQ(messageKey(a), messageKey(b));

  // Recorded as one of them, the other counts as saved in a later run.
  Disposition d(keyOf(first) + "\r\n", std::nullopt);
  processMessage(d.run, d.put(second));
  EXPECT_EQ(d.host.output(), "");
  EXPECT_EQ(d.counters.savedCount, 0);
  EXPECT_FALSE(d.cwd.exists("NETMAIL.MSG"));
  EXPECT_EQ(d.closedLedger(), keyOf(second) + "\r\n");
}

TEST(Disposition, KeyTakesNamesTrimmedAndNineteenDateBytesAsStored) {
  StoredMessage m = message("  Jane", "John  ");
  m.subject = " Zones ";
  m.dateText = "1 Jan 94 12:00     X";  // 20 bytes, trailing blanks
  Disposition d("JaneJohnZones1 Jan 94 12:00     \r\n", std::nullopt);
  processMessage(d.run, d.put(m));
  EXPECT_EQ(d.host.output(), "");
  EXPECT_EQ(d.counters.savedCount, 0);
}

// A message longer than the first read has the rest of its text read from
// where that read ended; the record holds every line either way. The first
// read takes a page after a message that was archived (and for the run's
// first), the header alone after one that was known.
TEST(Disposition, TextBeyondTheFirstReadIsReadFromWhereItEnded) {
  const StoredMessage known = message("Jim Known", "John Point");
  for (const bool afterKnown : {false, true}) {
    for (const size_t length : {size_t{300}, size_t{4095}, size_t{4096},
                                size_t{4097}, size_t{9000}}) {
      SCOPED_TRACE(std::to_string(length) +
                   (afterKnown ? " after a known message" : ""));
      StoredMessage m = message("Jane Sysop", "John Point");
      m.body.clear();
      const size_t headerBytes = testing::storedMessageBytes(m).size();
      for (int n = 0; headerBytes + m.body.size() < length; ++n) {
        m.body += "Line " + std::to_string(n) + "\r";
      }
      m.body.resize(length - headerBytes - 5);
      m.body += "LAST\r";
      ASSERT_EQ(testing::storedMessageBytes(m).size(), length);
      Disposition d(afterKnown ? keyOf(known) + "\r\n" : "", std::nullopt);
      if (afterKnown) {
        const std::string first = d.area.file("6.MSG");
        testing::writeFileBytes(first, testing::storedMessageBytes(known));
        processMessage(d.run, first);
        ASSERT_EQ(d.counters.savedCount, 0);
      }
      d.host.noteReads("7.MSG");
      processMessage(d.run, d.put(m));
      const size_t firstRead =
          std::min<size_t>(length + 1, afterKnown ? 190 : 4096);
      const std::vector<std::string>& reads = d.host.reads();
      ASSERT_FALSE(reads.empty());
      EXPECT_EQ(reads[0], "0 " + std::to_string(firstRead));
      if (length + 1 > firstRead) {
        ASSERT_EQ(reads.size(), 2U);
        EXPECT_TRUE(reads[1].starts_with(std::to_string(firstRead) + " "));
      } else {
        EXPECT_EQ(reads.size(), 1U);
      }
      EXPECT_EQ(d.counters.savedCount, 1);
      EXPECT_NE(d.cwd.read("NETMAIL.MSG").find("LAST\r\n"), std::string::npos);

      // The record is the one a reader that reads the whole file itself
      // makes, whether the first read held the whole message or not.
      Disposition plain("", std::nullopt);
      const std::string path = plain.put(m);
      std::unique_ptr<File> file = plain.host.openForReading(path);
      const FileStatus opened = file->openedStatus();
      OpenMessage message{TextReader(std::move(file)), opened};
      MessageHeader header = readMessageHeader(message.text);
      archiveMessage(plain.run, message, header, messageKey(header));
      plain.pending.writeOut();
      d.pending.writeOut();
      EXPECT_EQ(d.cwd.read("NETMAIL.MSG"), plain.cwd.read("NETMAIL.MSG"));
    }
  }
}

// A message renumbered while the run goes on may be met again under a
// number still to come: the same file with the same key is the message
// archived already. A copy is another file, and is archived as a message
// of its own.
TEST(Disposition, AFileArchivedInTheRunIsKnownUnderAnotherNumber) {
  const struct {
    const char* name;
    bool copy;
    int64_t saved;
  } cases[] = {{"renamed", false, 1}, {"copied", true, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Disposition d("", std::nullopt);
    const std::string first = d.put(message("Jane Sysop", "John Point"));
    processMessage(d.run, first);
    const std::string second = d.area.file("9.MSG");
    if (c.copy) {
      testing::writeFileBytes(second, d.area.read("7.MSG"));
      ASSERT_EQ(::unlink(first.c_str()), 0);
    } else {
      ASSERT_EQ(::rename(first.c_str(), second.c_str()), 0);
    }
    processMessage(d.run, second);
    EXPECT_EQ(d.counters.savedCount, c.saved);
    const std::string archive = d.cwd.read("NETMAIL.MSG");
    size_t records = 0;
    for (size_t at = archive.find(kStartLine); at != std::string::npos;
         at = archive.find(kStartLine, at + 1)) {
      ++records;
    }
    EXPECT_EQ(records, size_t(c.saved));
    EXPECT_EQ(d.closedLedger(),
              keyOf(message("Jane Sysop", "John Point")) + "\r\n");
  }
}

// Both copies of one message are archived, and each of them, met again
// under a later number, is known as itself.
TEST(Disposition, EachArchivedCopyIsKnownUnderAnotherNumber) {
  Disposition d("", std::nullopt);
  const std::string original = d.put(message("Jane Sysop", "John Point"));
  processMessage(d.run, original);
  const std::string copy = d.area.file("8.MSG");
  testing::writeFileBytes(copy, d.area.read("7.MSG"));
  processMessage(d.run, copy);
  ASSERT_EQ(d.counters.savedCount, 2);
  for (const auto& [from, to] : {std::pair{copy, d.area.file("9.MSG")},
                                 std::pair{original, d.area.file("10.MSG")}}) {
    SCOPED_TRACE(to);
    ASSERT_EQ(::rename(from.c_str(), to.c_str()), 0);
    processMessage(d.run, to);
    EXPECT_EQ(d.counters.savedCount, 2);
  }
  EXPECT_EQ(d.closedLedger(),
            keyOf(message("Jane Sysop", "John Point")) + "\r\n");
}

TEST(Disposition, ReadOnlyMessageIsArchived) {
  Disposition d("", std::nullopt);
  const std::string path = d.put(message("Jane Sysop", "John Point"));
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  processMessage(d.run, path);
  EXPECT_EQ(d.counters.savedCount, 1);
  EXPECT_TRUE(d.cwd.exists("NETMAIL.MSG"));
}

TEST(Disposition, FailedSaveLeavesTheKeyUnrecorded) {
  Disposition d("", std::nullopt);
  d.cwd.write("NETMAIL.MSG", "old\r\n");
  ASSERT_EQ(::chmod(d.cwd.file("NETMAIL.MSG").c_str(), 0444), 0);
  const std::string path = d.put(message("Jane Sysop", "John Point"));
  try {
    processMessage(d.run, path);
    ADD_FAILURE() << "no failure";
  } catch (const RunFailure& failure) {
    EXPECT_EQ(failure.number(), error::kPathFileAccessError);
  }
  EXPECT_EQ(d.cwd.read("NETMAIL.MSG"), "old\r\n");
  EXPECT_EQ(d.closedLedger(), "");
}

TEST(Disposition, MessageGoneSinceTheScanIsPassedOver) {
  Disposition d("", "ARCMAIL\r\n");
  processMessage(d.run, d.area.file("7.MSG"));
  EXPECT_EQ(d.host.output(), "");
  EXPECT_EQ(d.counters.savedCount, 0);
  EXPECT_FALSE(d.area.exists("7.MSG"));
  EXPECT_FALSE(d.cwd.exists("NETMAIL.MSG"));
  EXPECT_EQ(d.closedLedger(), "");
}

TEST(Disposition, MessageWhoseDirectoryIsGoneIsError76) {
  Disposition d("", std::nullopt);
  try {
    processMessage(d.run, d.area.file("gone/7.MSG"));
    ADD_FAILURE() << "no failure";
  } catch (const RunFailure& failure) {
    EXPECT_EQ(failure.number(), error::kPathNotFound);
  }
  EXPECT_EQ(d.host.output(), "");
}

}  // namespace
}  // namespace arklet
