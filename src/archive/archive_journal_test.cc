#include "archive/archive_journal.h"

#include <cstdio>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "host/posix_host.h"
#include "run/run_driver.h"
#include "support/failure.h"
#include "support/faulty_host.h"
#include "support/temp_dir.h"
#include "testing/stored_message.h"

namespace arklet {
namespace {

using namespace std::string_literals;
using testing::failureNumber;
using testing::FaultyHost;
using testing::InDirectory;
using testing::TempDir;
using Keys = std::vector<std::string>;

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

size_t countOf(const std::string& text, std::string_view part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos;
       at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// A record of the shape the archive writer gives, with a body of lines.
std::vector<std::string> recordLines(const std::string& key, int lines) {
  std::vector<std::string> record = {"\x03\x03\x03\x03", "Post: " + key};
  for (int n = 0; n < lines; ++n) record.push_back("line " + std::to_string(n));
  record.push_back("\x04\x04\x04\x04");
  return record;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

// A current directory with an archive, and a netmail directory whose
// identity the journal notes.
struct JournalScene {
  TempDir cwd;
  InDirectory in{cwd.path()};
  PosixHost host;
  FileStatus netmail = [this] {
    cwd.mkdir("netmail");
    return host.directoryStatus("netmail/");
  }();

  // Writes a whole record through a journal and notes it.
  void commit(ArchiveJournal& journal, const std::string& key) {
    TextWriter writer = journal.beginRecord();
    for (const std::string& line : recordLines(key, 3)) writer.writeLine(line);
    journal.commitRecord(writer, key);
  }
};

TEST(ArchiveJournal, ARecordTornAtAnyByteIsCutOffAndOnlyWholeOnesCount) {
  struct Row {
    const char* name;
    std::string before;  // the archive before the killed run
  };
  const Row rows[] = {
      {"new archive", ""},
      {"behind earlier text", "earlier\r\n"},
      {"over an end-of-text mark", "earlier\r\n\x1A"},
      {"over a run of end-of-text marks", "earlier\r\n\x1A\x1A\x1A"},
  };
  const std::string whole = joined(recordLines("first", 3));
  const std::string torn = joined(recordLines("second", 3));
  for (const Row& row : rows) {
    // Every byte count from none to the whole record, which was written but
    // not yet noted when the run was killed.
    for (size_t written = 0; written <= torn.size(); ++written) {
      const std::string label =
          std::string(row.name) + ", torn after " + std::to_string(written);
      JournalScene scene;
      // Lower case, so that the fault hits the archive and not the journal.
      scene.cwd.write("netmail.msg", row.before);
      {
        FaultyHost killed;
        killed.failWritesAfter("netmail.msg", whole.size() + written);
        ArchiveJournal journal(killed, scene.netmail);
        EXPECT_EQ(journal.recover(), Keys{}) << label;
        scene.commit(journal, "first");
        TextWriter writer = journal.beginRecord();
        for (const std::string& line : recordLines("second", 3)) {
          writer.writeLine(line);
        }
        // What the next run finds is what reached the file: a torn record,
        // or a whole one whose key the journal has not noted.
        const int failed = failureNumber([&] { writer.finish(); });
        EXPECT_EQ(failed, written < torn.size() ? error::kDiskFull : 0)
            << label;
      }
      PosixHost next;
      ArchiveJournal journal(next, scene.netmail);
      EXPECT_EQ(journal.recover(), Keys{"first"}) << label;
      std::string kept = row.before;
      while (!kept.empty() && kept.back() == '\x1A') kept.pop_back();
      EXPECT_EQ(scene.cwd.read("netmail.msg"), kept + whole) << label;
    }
  }
}

TEST(ArchiveJournal, KeysOfAnotherNetmailDirectoryWaitForItsNextRun) {
  JournalScene scene;
  scene.cwd.mkdir("other");
  const FileStatus other = scene.host.directoryStatus("other/");
  {
    // A run over the other directory is killed after one record.
    ArchiveJournal killed(scene.host, other);
    killed.recover();
    scene.commit(killed, "theirs");
  }
  {
    ArchiveJournal ours(scene.host, scene.netmail);
    EXPECT_EQ(ours.recover(), Keys{});
    scene.commit(ours, "ours");
    ours.clear();
  }
  EXPECT_TRUE(scene.cwd.exists(std::string(kJournalFileName)));
  EXPECT_EQ(countOf(scene.cwd.read("NETMAIL.MSG"), kStartLine), 2u);

  // Runs of ours that follow do not make the journal grow: it keeps one
  // entry for their key and the notes of the last run of ours.
  std::vector<size_t> sizes;
  for (int run = 0; run < 3; ++run) {
    sizes.push_back(
        countOf(scene.cwd.read(std::string(kJournalFileName)), "\n"));
    ArchiveJournal ours(scene.host, scene.netmail);
    EXPECT_EQ(ours.recover(), Keys{}) << run;
    scene.commit(ours, "more of ours");
    ours.clear();
  }
  EXPECT_EQ(sizes, (std::vector<size_t>{4, 4, 4}));
  ArchiveJournal theirs(scene.host, other);
  EXPECT_EQ(theirs.recover(), Keys{"theirs"});
  theirs.clear();
  EXPECT_FALSE(scene.cwd.exists(std::string(kJournalFileName)));
  EXPECT_FALSE(scene.cwd.exists(std::string(kNewJournalFileName)));
}

TEST(ArchiveJournal, LeavesAnArchiveAloneThatIsNoLongerTheOneItWrote) {
  JournalScene scene;
  {
    ArchiveJournal killed(scene.host, scene.netmail);
    killed.recover();
    scene.commit(killed, "first");
    TextWriter writer = killed.beginRecord();
    writer.writeLine("\x03\x03\x03\x03");
    writer.finish();
  }
  // Rotated by the sysop: the torn record went with the old archive.
  ASSERT_EQ(std::rename("NETMAIL.MSG", "OLD.MSG"), 0);
  const std::string other = "a new archive, longer than the torn record\r\n";
  scene.cwd.write("NETMAIL.MSG", other);
  ArchiveJournal next(scene.host, scene.netmail);
  EXPECT_EQ(next.recover(), Keys{"first"});
  EXPECT_EQ(scene.cwd.read("NETMAIL.MSG"), other);
}

TEST(ArchiveJournal, AnEntryTornWhileItWasWrittenCountsForNothing) {
  JournalScene scene;
  {
    ArchiveJournal killed(scene.host, scene.netmail);
    killed.recover();
    scene.commit(killed, "first");
    scene.commit(killed, "second");
  }
  // The second key's entry lost its last byte: that record is cut off.
  const std::string journal = scene.cwd.read(std::string(kJournalFileName));
  scene.cwd.write(std::string(kJournalFileName),
                  journal.substr(0, journal.size() - 1));
  ArchiveJournal next(scene.host, scene.netmail);
  EXPECT_EQ(next.recover(), Keys{"first"});
  EXPECT_EQ(scene.cwd.read("NETMAIL.MSG"), joined(recordLines("first", 3)));
  // The next entry goes where the torn one stood.
  scene.commit(next, "third");
  ArchiveJournal after(scene.host, scene.netmail);
  EXPECT_EQ(after.recover(), (Keys{"first", "third"}));
}

TEST(ArchiveJournal, ARunWhoseLedgerCannotBeKeptLeavesItsKeysToTheNext) {
  TempDir dir;
  InDirectory in(dir.path());
  for (int n = 1; n <= 3; ++n) writeMessage(dir, n);
  const std::string ledger = "an old key\r\n";
  dir.write("netmail/MSGDUPE.AKL", ledger);

  FaultyHost full;
  full.failWritesAfter("MSGDUPE.AKL.new", 0);
  EXPECT_EQ(runArklet(full, "/D netmail"), 1);
  EXPECT_NE(full.output().find("\xFE Runtime error:  61\r\n"),
            std::string::npos);
  EXPECT_EQ(countOf(dir.read("NETMAIL.MSG"), kStartLine), 3u);
  EXPECT_EQ(dir.read("netmail/MSGDUPE.AKL"), ledger);
  EXPECT_TRUE(dir.exists(std::string(kJournalFileName)));

  // The next run finds the three messages archived and archives none again.
  FaultyHost host;
  EXPECT_EQ(runArklet(host, "/D netmail"), 0) << host.errors();
  EXPECT_EQ(countOf(dir.read("NETMAIL.MSG"), kStartLine), 3u);
  EXPECT_EQ(host.output().find("Saving"), std::string::npos);
  EXPECT_EQ(countOf(dir.read("netmail/MSGDUPE.AKL"), "Sender "), 3u);
  EXPECT_FALSE(dir.exists(std::string(kJournalFileName)));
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
  EXPECT_EQ(countOf(dir.read("OLD.MSG") + dir.read("NETMAIL.MSG"), kEndLine),
            3u);
}

}  // namespace
}  // namespace arklet
