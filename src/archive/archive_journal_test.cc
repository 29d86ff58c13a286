#include "archive/archive_journal.h"

#include <cstdio>
#include <string>

#include "gtest/gtest.h"
#include "host/posix_host.h"
#include "run/run_driver.h"
#include "support/faulty_host.h"
#include "support/temp_dir.h"
#include "testing/stored_message.h"

namespace arklet {
namespace {

using namespace std::string_literals;
using testing::FaultyHost;
using testing::InDirectory;
using testing::TempDir;

constexpr std::string_view kStartLine = "\x03\x03\x03\x03\r\n";
constexpr std::string_view kEndLine = "\x04\x04\x04\x04\r\n";

void writeMessage(const TempDir& dir, int number) {
  dir.write("netmail/" + std::to_string(number) + ".MSG",
            testing::storedMessageBytes(
                {.fromName = "Sender " + std::to_string(number),
                 .toName = "Sysop",
                 .subject = "Hello",
                 .body = "Text of the message.\r\0"s}));
}

std::string journalNote(char state, uint64_t start, uint64_t size) {
  char text[64];
  std::snprintf(text, sizeof text, "%c %20llu %20llu    \n", state,
                static_cast<unsigned long long>(start),
                static_cast<unsigned long long>(size));
  return text;
}

size_t countOf(const std::string& text, std::string_view part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos;
       at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

TEST(ArchiveJournal, CutsOffTheRecordAKilledRunLeftTorn) {
  TempDir dir;
  InDirectory in(dir.path());
  writeMessage(dir, 1);
  const std::string before = "an earlier record\r\n\x1A"s;
  // The torn record began where the end-of-text mark stood.
  dir.write("NETMAIL.MSG", before.substr(0, before.size() - 1) +
                               "\x03\x03\x03\x03\r\nPost: 01 Ja");
  dir.write(std::string(kJournalFileName),
            journalNote('P', before.size() - 1, before.size()));

  FaultyHost host;
  EXPECT_EQ(runArklet(host, "/D netmail"), 0) << host.errors();
  const std::string archive = dir.read("NETMAIL.MSG");
  EXPECT_EQ(archive.substr(0, before.size() - 1),
            before.substr(0, before.size() - 1));
  EXPECT_EQ(archive.substr(before.size() - 1, kStartLine.size()), kStartLine);
  EXPECT_EQ(countOf(archive, kStartLine), 1u);
  EXPECT_EQ(archive.substr(archive.size() - kEndLine.size()), kEndLine);
  EXPECT_FALSE(dir.exists(std::string(kJournalFileName)));
}

TEST(ArchiveJournal, LeavesAnArchiveAloneThatHoldsNoRecordOfOursThere) {
  TempDir dir;
  InDirectory in(dir.path());
  writeMessage(dir, 1);
  // A pending note whose archive was replaced since: nothing is cut.
  const std::string other = "someone else's archive, longer than the note\r\n";
  dir.write("NETMAIL.MSG", other);
  dir.write(std::string(kJournalFileName), journalNote('P', 10, 10));

  FaultyHost host;
  EXPECT_EQ(runArklet(host, "/D netmail"), 0) << host.errors();
  EXPECT_EQ(dir.read("NETMAIL.MSG").substr(0, other.size()), other);
  EXPECT_EQ(countOf(dir.read("NETMAIL.MSG"), kStartLine), 1u);
}

TEST(ArchiveJournal, LeavesAWholeArchiveAloneAfterACompletedRecord) {
  TempDir dir;
  InDirectory in(dir.path());
  writeMessage(dir, 1);
  dir.write("NETMAIL.MSG", "an earlier record\r\n");
  dir.write(std::string(kJournalFileName), journalNote('C', 0, 0));

  FaultyHost host;
  EXPECT_EQ(runArklet(host, "/D netmail"), 0) << host.errors();
  EXPECT_EQ(dir.read("NETMAIL.MSG").substr(0, 19), "an earlier record\r\n");
  EXPECT_EQ(countOf(dir.read("NETMAIL.MSG"), kStartLine), 1u);
}

TEST(ArchiveJournal, ARunWhoseLedgerCannotBeWrittenTakesItsRecordsOut) {
  TempDir dir;
  InDirectory in(dir.path());
  for (int n = 1; n <= 3; ++n) writeMessage(dir, n);
  const std::string archive = "an earlier record\r\n\x1A"s;
  const std::string ledger = "an old key\r\n";
  dir.write("NETMAIL.MSG", archive);
  dir.write("netmail/MSGDUPE.AKL", ledger);

  FaultyHost full;
  full.failWritesAfter("MSGDUPE.AKL.", 0);
  EXPECT_EQ(runArklet(full, "/D netmail"), 1);
  EXPECT_NE(full.output().find("\xFE Runtime error:  61\r\n"),
            std::string::npos);
  EXPECT_EQ(dir.read("NETMAIL.MSG"), archive);
  EXPECT_EQ(dir.read("netmail/MSGDUPE.AKL"), ledger);
  EXPECT_FALSE(dir.exists(std::string(kJournalFileName)));

  // The next run archives every message once.
  FaultyHost host;
  EXPECT_EQ(runArklet(host, "/D netmail"), 0) << host.errors();
  EXPECT_EQ(countOf(dir.read("NETMAIL.MSG"), kStartLine), 3u);
}

// The real host, but the archive is moved away when the second message is
// opened, as a sysop rotating it mid-run would.
class ArchiveMovedMidRun : public PosixHost {
 public:
  std::unique_ptr<File> openForReading(const std::string& path) override {
    if (path.ends_with("/2.MSG")) std::rename("NETMAIL.MSG", "OLD.MSG");
    return PosixHost::openForReading(path);
  }
  int writeStandardOutput(std::string_view) noexcept override { return 0; }
  bool openConsole() noexcept override { return false; }
};

TEST(ArchiveJournal, AnArchiveMovedAwayMidRunIsStartedAnew) {
  TempDir dir;
  InDirectory in(dir.path());
  for (int n = 1; n <= 3; ++n) writeMessage(dir, n);

  ArchiveMovedMidRun host;
  EXPECT_EQ(runArklet(host, "/D netmail"), 0);
  EXPECT_EQ(countOf(dir.read("OLD.MSG"), kStartLine), 1u);
  EXPECT_EQ(countOf(dir.read("NETMAIL.MSG"), kStartLine), 2u);
  EXPECT_EQ(dir.read("NETMAIL.MSG").substr(0, kStartLine.size()), kStartLine);
}

}  // namespace
}  // namespace arklet
