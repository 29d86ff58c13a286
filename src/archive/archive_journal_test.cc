#include "archive/archive_journal.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "host/posix_host.h"
#include "support/failure.h"
#include "support/faulty_host.h"
#include "support/in_process_run.h"
#include "support/plain_checksum.h"
#include "support/temp_dir.h"
#include "testing/stored_message.h"
#include "textfile/text.h"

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

  // Makes a whole record for a journal, held in batch until it is
  // written.
  static void hold(ArchiveJournal& journal, RecordBatch& batch,
                   const std::string& key, int lines = 3) {
    ASSERT_TRUE(journal.beginRecord());
    batch.add(key, [&](std::string& bytes) {
      bytes += joined(recordLines(key, lines));
    });
  }
  // Writes the records held through a journal, which notes them; returns
  // how many stayed. A failure throws.
  static size_t write(ArchiveJournal& journal, RecordBatch& batch) {
    const size_t kept = journal.writeQuietly(batch);
    batch.clear();
    if (journal.writeFailed()) journal.throwWriteFailure();
    return kept;
  }
  // Writes a whole record through a journal and notes it.
  static void commit(ArchiveJournal& journal, const std::string& key) {
    RecordBatch batch;
    hold(journal, batch, key);
    write(journal, batch);
  }
};

// The archive as a run killed after `written` bytes of record leaves it:
// the bytes beyond the end-of-text mark that began at start go first, those
// over the mark last.
std::string tornArchive(std::string archive, size_t start,
                        const std::string& record, size_t written) {
  const size_t overMark = std::min(archive.size() - start, record.size());
  const size_t beyond = record.size() - overMark;
  archive += record.substr(overMark, std::min(written, beyond));
  if (written > beyond)
    archive.replace(start, written - beyond, record, 0, written - beyond);
  return archive;
}

using testing::plainChecksum;

// An entry as the journal stores it.
std::string storedEntry(const std::string& body) {
  char sum[9];
  std::snprintf(sum, sizeof sum, "%08x", plainChecksum(body));
  return body + " " + sum + "\n";
}

std::string hexKey(std::string_view key) {
  std::string field = "x";
  for (const char c : key) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(c));
    field += hex;
  }
  return field;
}

TEST(ArchiveJournal, EntriesAreStoredByteForByte) {
  struct Row {
    const char* name;
    size_t lines;      // of each record
    std::string grew;  // what another program adds while records are held
  };
  const Row rows[] = {
      {"records held and written together", 3, ""},
      {"the archive grew while records were held", 3, "their text\r\n"},
      {"records larger than a batch go out as they are made", 8000, ""},
  };
  // Keys with bytes of every kind, as messages bring them.
  const Keys keys = {"Sysop\x81Hello 01 Jan 92", "\x01\xFF\x7F key"};
  for (const Row& row : rows) {
    JournalScene scene;
    scene.cwd.write("NETMAIL.MSG", "");
    struct stat archived {};
    ASSERT_EQ(::stat("NETMAIL.MSG", &archived), 0);
    const std::string run = "R " + std::to_string(scene.netmail.device) + " " +
                            std::to_string(scene.netmail.inode) + " " +
                            std::to_string(archived.st_dev) + " " +
                            std::to_string(archived.st_ino) + " ";
    std::string archive;
    std::string expected = storedEntry(run + "0 0");
    {
      ArchiveJournal journal(scene.host, scene.netmail);
      journal.recover();
      RecordBatch batch;
      for (const std::string& key : keys) {
        if (!row.grew.empty() && key == keys.back()) {
          // The records held go behind what the other program wrote.
          scene.cwd.write("NETMAIL.MSG", row.grew);
          archive = row.grew + archive;
          const std::string at = std::to_string(row.grew.size());
          expected += storedEntry(run + at + " " + at);
        }
        JournalScene::hold(journal, batch, key, int(row.lines));
        archive += joined(recordLines(key, int(row.lines)));
      }
      JournalScene::write(journal, batch);
    }
    size_t end = row.grew.size();
    for (const std::string& key : keys) {
      end += joined(recordLines(key, int(row.lines))).size();
      expected += storedEntry("K " + std::to_string(end) + " " + hexKey(key));
    }
    EXPECT_EQ(scene.cwd.read(std::string(kJournalFileName)), expected)
        << row.name;
    EXPECT_EQ(scene.cwd.read("NETMAIL.MSG"), archive) << row.name;
    // The next run finds every record whole and noted, and cuts off nothing.
    ArchiveJournal next(scene.host, scene.netmail);
    EXPECT_EQ(next.recover(), keys) << row.name;
    EXPECT_EQ(scene.cwd.read("NETMAIL.MSG"), archive) << row.name;
  }
}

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
    std::string kept = row.before;
    while (!kept.empty() && kept.back() == '\x1A') kept.pop_back();
    // The killed run tore its first record, over the mark where there is
    // one, or the one after a whole record; at every byte count from none
    // to the whole record, which was written but not yet noted.
    for (const bool afterWhole : {false, true}) {
      for (size_t written = 0; written <= torn.size(); ++written) {
        const std::string label = std::string(row.name) +
                                  (afterWhole ? ", second" : ", first") +
                                  " torn after " + std::to_string(written);
        JournalScene scene;
        scene.cwd.write("NETMAIL.MSG", row.before);
        {
          ArchiveJournal killed(scene.host, scene.netmail);
          EXPECT_EQ(killed.recover(), Keys{}) << label;
          if (afterWhole) JournalScene::commit(killed, "first");
          RecordBatch batch;
          JournalScene::hold(killed, batch, "second");
          const std::string now = scene.cwd.read("NETMAIL.MSG");
          scene.cwd.write(
              "NETMAIL.MSG",
              tornArchive(now, afterWhole ? now.size() : kept.size(), torn,
                          written));
        }
        PosixHost next;
        ArchiveJournal journal(next, scene.netmail);
        EXPECT_EQ(journal.recover(), afterWhole ? Keys{"first"} : Keys{})
            << label;
        EXPECT_EQ(scene.cwd.read("NETMAIL.MSG"),
                  afterWhole ? kept + whole : row.before)
            << label;
      }
    }
  }
}

TEST(ArchiveJournal, ABatchThatDoesNotFitKeepsTheWholeRecordsThatDo) {
  struct Row {
    const char* name;
    const char* failing;  // the file whose writes fail
    uint64_t allowed;     // bytes it takes first, beyond the journal's
                          // entry for where the records go
    Keys kept;            // the records that stay
  };
  const std::string record = joined(recordLines("key 1", 3));
  const Row rows[] = {
      {"archive full after two and a half records", "netmail.msg",
       2 * record.size() + record.size() / 2, Keys{"key 1", "key 2"}},
      {"archive full at once", "netmail.msg", 0, Keys{}},
      {"journal full behind where the records go", ".undo", 0, Keys{}},
  };
  for (const Row& row : rows) {
    JournalScene scene;
    // Lower case: the archive's name is found whatever its case.
    scene.cwd.write("netmail.msg", "");
    // The journal takes the entry for where the records go, no more.
    struct stat archived {};
    ASSERT_EQ(::stat("netmail.msg", &archived), 0);
    const std::string where = "R " + std::to_string(scene.netmail.device) +
                              " " + std::to_string(scene.netmail.inode) + " " +
                              std::to_string(archived.st_dev) + " " +
                              std::to_string(archived.st_ino) +
                              " 0 0 01234567\n";
    {
      FaultyHost full;
      const bool failingJournal = std::string_view(row.failing) == ".undo";
      full.failWritesAfter(row.failing,
                           row.allowed + (failingJournal ? where.size() : 0));
      ArchiveJournal journal(full, scene.netmail);
      journal.recover();
      RecordBatch batch;
      for (int n = 1; n <= 4; ++n) {
        JournalScene::hold(journal, batch, "key " + std::to_string(n));
      }
      EXPECT_EQ(batch.size(), 4u) << row.name;
      EXPECT_EQ(journal.writeQuietly(batch), row.kept.size()) << row.name;
      ASSERT_TRUE(journal.writeFailed()) << row.name;
      EXPECT_EQ(failureNumber([&] { journal.throwWriteFailure(); }),
                error::kDiskFull)
          << row.name;
    }
    std::string archive;
    for (const std::string& key : row.kept) {
      archive += joined(recordLines(key, 3));
    }
    EXPECT_EQ(scene.cwd.read("netmail.msg"), archive) << row.name;
    PosixHost next;
    ArchiveJournal journal(next, scene.netmail);
    EXPECT_EQ(journal.recover(), row.kept) << row.name;
    EXPECT_EQ(scene.cwd.read("netmail.msg"), archive) << row.name;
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
    JournalScene::commit(killed, "theirs");
  }
  {
    ArchiveJournal ours(scene.host, scene.netmail);
    EXPECT_EQ(ours.recover(), Keys{});
    JournalScene::commit(ours, "ours");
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
    JournalScene::commit(ours, "more of ours");
    ours.clear();
  }
  EXPECT_EQ(sizes, (std::vector<size_t>{4, 4, 4}));
  ArchiveJournal theirs(scene.host, other);
  EXPECT_EQ(theirs.recover(), Keys{"theirs"});
  theirs.clear();
  EXPECT_FALSE(scene.cwd.exists(std::string(kJournalFileName)));
  EXPECT_FALSE(scene.cwd.exists(std::string(kNewJournalFileName)));
}

// Rotated by the sysop, the torn record went with the old archive: the
// file now in its place is another, even when its bytes are the same.
TEST(ArchiveJournal, LeavesAnArchiveAloneThatIsNoLongerTheOneItWrote) {
  struct Row {
    const char* name;
    bool copy;  // the new archive holds the old one's bytes
  };
  const Row rows[] = {
      {"a new archive", false},
      {"a copy of the torn archive", true},
  };
  for (const Row& row : rows) {
    JournalScene scene;
    {
      ArchiveJournal killed(scene.host, scene.netmail);
      killed.recover();
      JournalScene::commit(killed, "first");
      // Killed when the first bytes of the next record had gone out.
      RecordBatch batch;
      JournalScene::hold(killed, batch, "second");
      scene.cwd.write("NETMAIL.MSG",
                      scene.cwd.read("NETMAIL.MSG") + std::string(kStartLine));
    }
    const std::string torn = scene.cwd.read("NETMAIL.MSG");
    // The old archive keeps its inode, so the new one cannot reuse it.
    ASSERT_EQ(std::rename("NETMAIL.MSG", "OLD.MSG"), 0) << row.name;
    const std::string other =
        row.copy ? torn : "a new archive, longer than the torn record\r\n";
    scene.cwd.write("NETMAIL.MSG", other);
    ArchiveJournal next(scene.host, scene.netmail);
    EXPECT_EQ(next.recover(), Keys{"first"}) << row.name;
    EXPECT_EQ(scene.cwd.read("NETMAIL.MSG"), other) << row.name;
  }
}

TEST(ArchiveJournal, AnEntryTornWhileItWasWrittenCountsForNothing) {
  JournalScene scene;
  {
    ArchiveJournal killed(scene.host, scene.netmail);
    killed.recover();
    JournalScene::commit(killed, "first");
    JournalScene::commit(killed, "second");
  }
  // The second key's entry lost its last byte: that record is cut off.
  const std::string journal = scene.cwd.read(std::string(kJournalFileName));
  scene.cwd.write(std::string(kJournalFileName),
                  journal.substr(0, journal.size() - 1));
  ArchiveJournal next(scene.host, scene.netmail);
  EXPECT_EQ(next.recover(), Keys{"first"});
  EXPECT_EQ(scene.cwd.read("NETMAIL.MSG"), joined(recordLines("first", 3)));
  // The next entry goes where the torn one stood.
  JournalScene::commit(next, "third");
  ArchiveJournal after(scene.host, scene.netmail);
  EXPECT_EQ(after.recover(), (Keys{"first", "third"}));
}

// After a power loss the journal may hold notes of records the archive
// lost: a note counts only while the archive holds its record, and the
// notes after the first that does not go from the journal with their keys.
TEST(ArchiveJournal, ANoteCountsOnlyForARecordTheArchiveHolds) {
  const std::string first = joined(recordLines("first", 3));
  const std::string second = joined(recordLines("second", 3));
  struct Row {
    const char* name;
    size_t kept;  // the archive's bytes that survived
    Keys keys;
  };
  const Row rows[] = {
      {"every record", std::string::npos, {"first", "second", "third"}},
      {"two whole records", first.size() + second.size(), {"first", "second"}},
      {"the second record cut short",
       first.size() + second.size() / 2,
       {"first"}},
      {"the second record's start line cut short", first.size() + 3, {"first"}},
      {"nothing", 0, {}},
  };
  for (const Row& row : rows) {
    JournalScene scene;
    {
      ArchiveJournal lost(scene.host, scene.netmail);
      lost.recover();
      for (const char* key : {"first", "second", "third"}) {
        JournalScene::commit(lost, key);
      }
    }
    const std::string archive = scene.cwd.read("NETMAIL.MSG");
    const std::string kept = archive.substr(0, row.kept);
    scene.cwd.write("NETMAIL.MSG", kept);
    ArchiveJournal next(scene.host, scene.netmail);
    EXPECT_EQ(next.recover(), row.keys) << row.name;
    // Cut back behind the records that count.
    std::string whole;
    for (const std::string& key : row.keys)
      whole += joined(recordLines(key, 3));
    EXPECT_EQ(scene.cwd.read("NETMAIL.MSG"), whole) << row.name;
    const std::string journal = scene.cwd.read(std::string(kJournalFileName));
    const JournalContents notes = parseJournal(journal);
    EXPECT_EQ(notes.records.size(), row.keys.size()) << row.name;
    EXPECT_EQ(notes.validLength, journal.size()) << row.name;
  }
}

// The run after one that failed at its end finds the three messages of
// the area archived, archives none again, names them in its ledger and
// clears the journal.
void expectNextRunFindsTheThreeArchived(const TempDir& dir) {
  FaultyHost host;
  EXPECT_EQ(testing::runInProcess(host, {"/D", "netmail"}), 0) << host.errors();
  EXPECT_EQ(countOf(dir.read("NETMAIL.MSG"), kStartLine), 3u);
  EXPECT_EQ(host.output().find("Saving"), std::string::npos);
  EXPECT_EQ(countOf(dir.read("netmail/MSGDUPE.AKL"), "Sender "), 3u);
  EXPECT_FALSE(dir.exists(std::string(kJournalFileName)));
}

TEST(ArchiveJournal, ARunWhoseLedgerCannotBeKeptLeavesItsKeysToTheNext) {
  TempDir dir;
  InDirectory in(dir.path());
  for (int n = 1; n <= 3; ++n) writeMessage(dir, n);
  const std::string ledger = "an old key\r\n";
  dir.write("netmail/MSGDUPE.AKL", ledger);

  FaultyHost full;
  full.failWritesAfter("MSGDUPE.AKL.new", 0);
  EXPECT_EQ(testing::runInProcess(full, {"/D", "netmail"}), 1);
  EXPECT_NE(full.output().find("\xFE Runtime error:  61\r\n"),
            std::string::npos);
  EXPECT_EQ(countOf(dir.read("NETMAIL.MSG"), kStartLine), 3u);
  EXPECT_EQ(dir.read("netmail/MSGDUPE.AKL"), ledger);
  EXPECT_TRUE(dir.exists(std::string(kJournalFileName)));

  expectNextRunFindsTheThreeArchived(dir);
}

// Records that cannot be made durable must not be named by the ledger: the
// old one stays, and the journal keeps their keys for the next run.
TEST(ArchiveJournal, AnArchiveThatCannotBeSyncedLeavesTheOldLedger) {
  TempDir dir;
  InDirectory in(dir.path());
  for (int n = 1; n <= 3; ++n) writeMessage(dir, n);
  const std::string ledger = "an old key\r\n";
  dir.write("netmail/MSGDUPE.AKL", ledger);

  FaultyHost failing;
  failing.failSyncs("NETMAIL.MSG");
  EXPECT_EQ(testing::runInProcess(failing, {"/D", "netmail"}), 1);
  EXPECT_NE(failing.output().find("\xFE Runtime error: "), std::string::npos)
      << failing.output();
  EXPECT_EQ(countOf(dir.read("NETMAIL.MSG"), kStartLine), 3u);
  EXPECT_EQ(dir.read("netmail/MSGDUPE.AKL"), ledger);
  EXPECT_FALSE(dir.exists("netmail/MSGDUPE.AKL.new"));
  EXPECT_EQ(countOf(dir.read(std::string(kJournalFileName)), "\nK "), 3u);

  expectNextRunFindsTheThreeArchived(dir);
}

// A file system found under another device number after a reboot keeps its
// inode numbers: the notes a run left still count for the netmail
// directory and the archive of those inodes, and for no other file.
TEST(ArchiveJournal, NotesSurviveARenumberedFileSystemAndNameNoOtherFile) {
  enum class Other { None, ArchiveCopied, ArchiveRewritten, NetmailCopied };
  struct Row {
    const char* name;
    uint64_t netmailAdded;  // what the next run's host adds to the devices
    uint64_t archiveAdded;
    bool torn;     // a record torn behind the noted ones
    Other other;   // what took the place of the noted file
    int archived;  // the messages the next run archives
  };
  const Row rows[] = {
      {"netmail renumbered", 7, 0, false, Other::None, 1},
      {"netmail renumbered, torn record", 7, 0, true, Other::None, 1},
      {"archive renumbered", 0, 11, false, Other::None, 1},
      {"archive renumbered, torn record", 0, 11, true, Other::None, 1},
      {"both renumbered", 7, 11, false, Other::None, 1},
      {"both renumbered, torn record", 7, 11, true, Other::None, 1},
      {"archive of another inode", 0, 11, true, Other::ArchiveCopied, 1},
      {"archive of other bytes at the noted start", 0, 11, false,
       Other::ArchiveRewritten, 1},
      {"netmail directory of another inode", 7, 0, false, Other::NetmailCopied,
       4},
  };
  for (const Row& row : rows) {
    TempDir dir;
    InDirectory in(dir.path());
    for (int n = 1; n <= 3; ++n) writeMessage(dir, n);
    const std::string ledger = "an old key\r\n";
    dir.write("netmail/MSGDUPE.AKL", ledger);
    // A run that left its three records noted and its ledger unreplaced,
    // as a kill between the notes and the ledger's rename does.
    FaultyHost failing;
    failing.failSyncs("NETMAIL.MSG");
    ASSERT_EQ(testing::runInProcess(failing, {"/D", "netmail"}), 1) << row.name;
    ASSERT_EQ(dir.read("netmail/MSGDUPE.AKL"), ledger) << row.name;
    const std::string noted = dir.read("NETMAIL.MSG");
    std::string left = noted;
    if (row.torn) left += std::string(kStartLine) + "Post: torn\r\n";
    if (row.other == Other::ArchiveRewritten) left += "other text\r\n";
    dir.write("NETMAIL.MSG", left);
    if (row.other == Other::ArchiveCopied) {
      ASSERT_EQ(std::rename("NETMAIL.MSG", "OLD.MSG"), 0);
      dir.write("NETMAIL.MSG", left);
    }
    if (row.other == Other::NetmailCopied) {
      ASSERT_EQ(std::rename("netmail", "old"), 0);
      for (int n = 1; n <= 3; ++n) writeMessage(dir, n);
      dir.write("netmail/MSGDUPE.AKL", ledger);
    }
    writeMessage(dir, 4);

    FaultyHost host;
    if (row.netmailAdded != 0) host.renumberDevice("netmail", row.netmailAdded);
    if (row.archiveAdded != 0) host.renumberDevice("", row.archiveAdded);
    EXPECT_EQ(testing::runInProcess(host, {"/D", "netmail"}), 0)
        << row.name << ": " << host.errors();
    EXPECT_EQ(countOf(host.output(), "Saving"), size_t(row.archived))
        << row.name;
    const std::string archive = dir.read("NETMAIL.MSG");
    // A torn record is cut off only from the archive it tore.
    const std::string kept = row.other == Other::None ? noted : left;
    EXPECT_EQ(archive.substr(0, kept.size()), kept) << row.name;
    EXPECT_EQ(countOf(archive, kEndLine), size_t(3 + row.archived)) << row.name;
    const bool tornStays = row.torn && row.other != Other::None;
    EXPECT_EQ(countOf(archive, kStartLine),
              size_t(3 + row.archived + (tornStays ? 1 : 0)))
        << row.name;
    EXPECT_EQ(countOf(archive, "Sender 4"), 1u) << row.name;
    EXPECT_EQ(countOf(dir.read("netmail/MSGDUPE.AKL"), "Sender "), 4u)
        << row.name;
    // Notes left for another directory's inode stay for its next run.
    EXPECT_EQ(dir.exists(std::string(kJournalFileName)),
              row.other == Other::NetmailCopied)
        << row.name;

    // Nothing is archived again by the run after.
    FaultyHost after;
    if (row.netmailAdded != 0)
      after.renumberDevice("netmail", row.netmailAdded);
    if (row.archiveAdded != 0) after.renumberDevice("", row.archiveAdded);
    EXPECT_EQ(testing::runInProcess(after, {"/D", "netmail"}), 0) << row.name;
    EXPECT_EQ(countOf(after.output(), "Saving"), 0u) << row.name;
  }
}

// A journal that keeps keys under an older device number of the netmail
// directory, killed again after the repair, still gives every key; keys of
// two directories of one inode on two devices are given to neither.
TEST(ArchiveJournal, KeysUnderAnOlderDeviceNumberAreKeptUnderTheNewOne) {
  JournalScene scene;
  const FileIdentity ours{scene.netmail.device, scene.netmail.inode};
  {
    ArchiveJournal killed(scene.host, scene.netmail);
    killed.recover();
    JournalScene::commit(killed, "first");
  }
  FaultyHost renumbered;
  renumbered.renumberDevice("netmail", 5);
  const FileStatus now = renumbered.directoryStatus("netmail/");
  ASSERT_EQ(now.device, scene.netmail.device + 5);
  {
    ArchiveJournal next(renumbered, now);
    EXPECT_EQ(next.recover(), Keys{"first"});
    JournalScene::commit(next, "second");
  }
  {
    ArchiveJournal again(renumbered, now);
    EXPECT_EQ(again.recover(), (Keys{"first", "second"}));
  }
  const std::string journal = scene.cwd.read(std::string(kJournalFileName));
  scene.cwd.write(
      std::string(kJournalFileName),
      journal + carriedKeyEntry({ours.device + 9, ours.inode}, "theirs"));
  ArchiveJournal ambiguous(scene.host, scene.netmail);
  EXPECT_EQ(ambiguous.recover(), Keys{});
}

// The real host, but the archive is moved away when the second message is
// opened, as a sysop rotating it mid-run would.
class ArchiveMovedMidRun : public PosixHost {
 public:
  explicit ArchiveMovedMidRun(bool terminal) : terminal_(terminal) {}
  std::unique_ptr<File> openForReading(const std::string& path) override {
    if (path.ends_with("/2.MSG")) std::rename("NETMAIL.MSG", "OLD.MSG");
    return PosixHost::openForReading(path);
  }
  bool standardOutputIsTerminal() override { return terminal_; }
  bool standardOutputIsConsole() override { return false; }
  bool terminalIsUtf8() override { return false; }
  int writeStandardOutput(std::string_view) noexcept override { return 0; }
  bool openConsole() noexcept override { return false; }

 private:
  bool terminal_;
};

// The archive is looked at by its name once a batch: a move takes effect
// from the next batch on. On a terminal each record is a batch of its own;
// redirected, the three records of the run are one.
TEST(ArchiveJournal, AnArchiveMovedAwayMidRunIsStartedAnewAtTheNextBatch) {
  const struct {
    bool terminal;
    size_t inOld;
    size_t inNew;
  } cases[] = {{true, 1, 2}, {false, 3, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.terminal ? "terminal" : "redirected");
    TempDir dir;
    InDirectory in(dir.path());
    for (int n = 1; n <= 3; ++n) writeMessage(dir, n);

    ArchiveMovedMidRun host(c.terminal);
    EXPECT_EQ(testing::runInProcess(host, {"/D", "netmail"}), 0);
    EXPECT_EQ(countOf(dir.read("OLD.MSG"), kStartLine), c.inOld);
    const std::string now =
        dir.exists("NETMAIL.MSG") ? dir.read("NETMAIL.MSG") : "";
    EXPECT_EQ(countOf(now, kStartLine), c.inNew);
    if (c.inNew > 0) {
      EXPECT_EQ(now.substr(0, kStartLine.size()), kStartLine);
    }
    EXPECT_EQ(countOf(dir.read("OLD.MSG") + now, kEndLine), 3u);
  }
}

}  // namespace
}  // namespace arklet
