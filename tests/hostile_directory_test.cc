// A run as root over a netmail directory that the mailer, another user,
// owns and writes, and a current directory the mailer may write too, as
// cron runs it: nothing the mailer puts there (links, FIFOs, huge files)
// and nothing the machine does to the run (limits of file size and memory)
// may make it read or write a file it was not meant to, hang, tear or
// duplicate a record, or leave a ledger the next run cannot load. A lock
// the mailer holds is the run driver's unit tests' case: they give the run
// a short bound.

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "support/expected_output.h"
#include "support/numbered_area.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "testing/stored_message.h"

namespace arklet::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace std::string_literals;

// The mailer's user and group.
constexpr uid_t kMailer = 65534;

constexpr std::string_view kOutOfStringSpace =
    "\xFE Error: Out of string space - MSGDUPE.AKL or EXCLUDE.AKL *way* too "
    "big!";

struct Status {
  uint32_t mode = 0;
  uid_t owner = 0;
  gid_t group = 0;
  bool operator==(const Status&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Status& status) {
  return out << std::oct << status.mode << std::dec << " " << status.owner
             << ":" << status.group;
}

Status statusOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return {uint32_t(st.st_mode & 07777), st.st_uid, st.st_gid};
}

// Whether the report written to standard output ends with lines.
bool endsWith(const std::string& report,
              const std::vector<std::string>& lines) {
  return report.ends_with(joinedLines(lines));
}

#define SKIP_UNLESS_ROOT() \
  if (::geteuid() != 0) GTEST_SKIP() << "the mailer's files need root"

// Messages 1 to 3 in a netmail directory that belongs to the mailer, a
// secret of root's beside them, and the scratch directory as the current
// directory of the run.
class MailersArea {
 public:
  MailersArea() {
    writeNumberedMessages(dir_, 1, 3);
    dir_.write("secret", "root's secret\r\n");
    EXPECT_EQ(::chmod(dir_.file("secret").c_str(), 0600), 0);
    EXPECT_EQ(::chown(dir_.file("netmail").c_str(), kMailer, kMailer), 0);
  }

  // A link of the mailer's at name (relative to the scratch directory).
  void mailersLink(const std::string& target, const std::string& name) const {
    EXPECT_EQ(::symlink(target.c_str(), dir_.file(name).c_str()), 0);
    EXPECT_EQ(::lchown(dir_.file(name).c_str(), kMailer, kMailer), 0);
  }

  RunResult run(RunOptions options = {}) const {
    if (options.args.empty()) options.args = {"/D", "netmail"};
    options.workDir = dir_.path();
    return runArklet(options);
  }

  void expectSecretUntouched(const std::string& label) const {
    EXPECT_EQ(dir_.read("secret"), "root's secret\r\n") << label;
    EXPECT_EQ(statusOf(dir_.file("secret")), (Status{0600, 0, 0})) << label;
  }

  const TempDir& dir() const { return dir_; }

 private:
  TempDir dir_;
};

TEST(MailersArea, TheMailersLinksAreNeverFollowed) {
  SKIP_UNLESS_ROOT();
  struct Row {
    const char* name;
    std::string link;    // where the mailer puts it
    std::string target;  // where it leads, from the link's directory
    std::string stderrLine;
  };
  const std::string refused =
      ": symbolic link owned by another user; remove it: arklet follows only "
      "links of root and of the user running it\n";
  const std::vector<Row> rows = {
      {"ledger", "netmail/MSGDUPE.AKL", "../secret",
       "arklet: netmail/MSGDUPE.AKL: cannot open" + refused},
      {"ledger to nothing", "netmail/MSGDUPE.AKL", "../made-by-root",
       "arklet: netmail/MSGDUPE.AKL: cannot open" + refused},
      {"exclude list", "EXCLUDE.AKL", "secret",
       "arklet: EXCLUDE.AKL: cannot open" + refused},
      {"archive", "NETMAIL.MSG", "secret",
       "arklet: NETMAIL.MSG: cannot open for writing" + refused},
      {"archive to nothing", "NETMAIL.MSG", "made-by-root",
       "arklet: NETMAIL.MSG: cannot open for writing" + refused},
      {"journal", "NETMAIL.MSG.undo", "secret",
       "arklet: NETMAIL.MSG.undo: cannot open" + refused},
  };
  for (const Row& row : rows) {
    MailersArea area;
    area.mailersLink(row.target, row.link);
    const RunResult result = area.run();
    EXPECT_EQ(result.exitStatus, 1) << row.name;
    EXPECT_TRUE(endsWith(result.stdoutBytes, unknownErrorNotice(75)))
        << row.name << "\n"
        << result.stdoutBytes;
    EXPECT_EQ(result.stderrBytes, row.stderrLine) << row.name;
    area.expectSecretUntouched(row.name);
    EXPECT_FALSE(area.dir().exists("made-by-root")) << row.name;
    EXPECT_TRUE(fs::is_symlink(area.dir().file(row.link))) << row.name;
  }
}

TEST(MailersArea, AMessageThatIsTheMailersLinkIsNoMessage) {
  SKIP_UNLESS_ROOT();
  MailersArea area;
  area.dir().write(
      "root-only.msg",
      storedMessageBytes({.fromName = "Root only",
                          .toName = "Sysop",
                          .subject = "Not for the archive",
                          .body = "The text of root's message.\r\0"s}));
  ASSERT_EQ(::chmod(area.dir().file("root-only.msg").c_str(), 0600), 0);
  area.mailersLink("../root-only.msg", "netmail/4.MSG");
  // Root's own link is followed, but not through a link of the mailer's
  // on the way to its target.
  ASSERT_EQ(
      ::symlink("../root-only.msg", area.dir().file("netmail/5.MSG").c_str()),
      0);
  area.mailersLink("..", "netmail/up");
  ASSERT_EQ(
      ::symlink("up/root-only.msg", area.dir().file("netmail/6.MSG").c_str()),
      0);
  const RunResult result = area.run();
  EXPECT_EQ(result.exitStatus, 0) << result.stderrBytes;
  // 4.MSG and 6.MSG are neither counted nor archived.
  EXPECT_NE(result.stdoutBytes.find("\xFE 4 message(s) total in NETMAIL\\"),
            std::string::npos)
      << result.stdoutBytes;
  const ArchiveCheck check = checkArchive(area.dir().read("NETMAIL.MSG"));
  for (int n = 1; n <= 3; ++n) EXPECT_EQ(check.records(n), 1) << n;
  EXPECT_EQ(check.recordsBySender.at("Root only"), 1);
}

TEST(MailersArea, AJournalOfAnotherUsersIsNotBelieved) {
  SKIP_UNLESS_ROOT();
  // Its notes would say what to cut off root's archive.
  MailersArea area;
  area.dir().write("NETMAIL.MSG", "root's archive\r\n");
  area.dir().write("NETMAIL.MSG.undo", "R 1 2 3 4 0 0 00000000\n");
  ASSERT_EQ(
      ::chown(area.dir().file("NETMAIL.MSG.undo").c_str(), kMailer, kMailer),
      0);
  const RunResult result = area.run();
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_TRUE(endsWith(result.stdoutBytes, unknownErrorNotice(75)));
  EXPECT_EQ(result.stderrBytes,
            "arklet: NETMAIL.MSG.undo: cannot open: owned by another user; run "
            "arklet as its owner, whose stopped run left it, or remove it once "
            "no run of theirs is going\n");
  EXPECT_EQ(area.dir().read("NETMAIL.MSG"), "root's archive\r\n");
}

TEST(MailersArea, TheProgramsOwnFilesWithASecondNameAreRefused) {
  SKIP_UNLESS_ROOT();
  // Where hard links are not protected, the mailer may give a file of
  // root's a name of the program's.
  struct Row {
    const char* name;
    std::string file;
    std::string operation;
  };
  const std::vector<Row> rows = {
      {"ledger", "netmail/MSGDUPE.AKL", "cannot open"},
      {"exclude list", "EXCLUDE.AKL", "cannot open"},
      {"archive", "NETMAIL.MSG", "cannot open for writing"},
      {"journal", "NETMAIL.MSG.undo", "cannot open"},
  };
  for (const Row& row : rows) {
    MailersArea area;
    ASSERT_EQ(::link(area.dir().file("secret").c_str(),
                     area.dir().file(row.file).c_str()),
              0)
        << row.name;
    const RunResult result = area.run();
    EXPECT_EQ(result.exitStatus, 1) << row.name;
    EXPECT_TRUE(endsWith(result.stdoutBytes, unknownErrorNotice(75)))
        << row.name;
    EXPECT_EQ(result.stderrBytes,
              "arklet: " + row.file + ": " + row.operation +
                  ": hard link: the file has more than one name; give the "
                  "file one name: remove its other names (find -samefile "
                  "shows them)\n")
        << row.name;
    area.expectSecretUntouched(row.name);
  }
}

TEST(MailersArea, AMessageWithASecondNameOfAnotherOwnersIsNoMessage) {
  SKIP_UNLESS_ROOT();
  MailersArea area;
  const auto rootOnly = [&area](const std::string& name,
                                const std::string& from) {
    area.dir().write(name, storedMessageBytes({.fromName = from,
                                               .toName = "Sysop",
                                               .subject = "Hello",
                                               .body = "Text.\r\0"s}));
    EXPECT_EQ(::chmod(area.dir().file(name).c_str(), 0600), 0);
  };
  // Root's file linked in by the mailer stays out; the mailer's own file
  // with a second name is the mailer's message.
  rootOnly("root-only.msg", "Root only");
  ASSERT_EQ(::link(area.dir().file("root-only.msg").c_str(),
                   area.dir().file("netmail/4.MSG").c_str()),
            0);
  rootOnly("mailers.msg", "The mailer");
  ASSERT_EQ(::chown(area.dir().file("mailers.msg").c_str(), kMailer, kMailer),
            0);
  ASSERT_EQ(::link(area.dir().file("mailers.msg").c_str(),
                   area.dir().file("netmail/5.MSG").c_str()),
            0);
  const RunResult result = area.run();
  // Root's file is passed over as a damaged message is: named on standard
  // error, and tried again by every run.
  EXPECT_EQ(result.exitStatus, 65) << result.stderrBytes;
  EXPECT_NE(result.stdoutBytes.find("\xFE Skipping damaged message 4.MSG\r\n"),
            std::string::npos);
  EXPECT_EQ(result.stderrBytes,
            "arklet: netmail/4.MSG: damaged message skipped: hard link: a file "
            "of another user's with a second name is archived only when the "
            "netmail directory's owner owns it; mend or move it: every run "
            "tries it again\n");
  const ArchiveCheck check = checkArchive(area.dir().read("NETMAIL.MSG"));
  for (int n = 1; n <= 3; ++n) EXPECT_EQ(check.records(n), 1) << n;
  EXPECT_FALSE(check.recordsBySender.contains("Root only"));
  EXPECT_EQ(check.recordsBySender.at("The mailer"), 1);
}

TEST(MailersArea, NothingButARegularFileIsOpenedAndOpeningNeverWaits) {
  SKIP_UNLESS_ROOT();
  struct Row {
    const char* name;
    std::string path;
    bool fifo;  // else root's link to /dev/zero
    std::string stderrLine;
  };
  const std::string notRegular =
      ": not a regular file; remove it, or put a regular file in its place\n";
  const std::vector<Row> rows = {
      {"FIFO ledger", "netmail/MSGDUPE.AKL", true,
       "arklet: netmail/MSGDUPE.AKL: cannot open" + notRegular},
      {"endless ledger", "netmail/MSGDUPE.AKL", false,
       "arklet: netmail/MSGDUPE.AKL: cannot open" + notRegular},
      {"FIFO exclude list", "EXCLUDE.AKL", true,
       "arklet: EXCLUDE.AKL: cannot open" + notRegular},
      {"endless exclude list", "EXCLUDE.AKL", false,
       "arklet: EXCLUDE.AKL: cannot open" + notRegular},
      {"FIFO archive", "NETMAIL.MSG", true,
       "arklet: NETMAIL.MSG: cannot open for writing" + notRegular},
      {"FIFO journal", "NETMAIL.MSG.undo", true,
       "arklet: NETMAIL.MSG.undo: cannot open" + notRegular},
  };
  for (const Row& row : rows) {
    MailersArea area;
    const std::string path = area.dir().file(row.path);
    ASSERT_EQ(row.fifo ? ::mkfifo(path.c_str(), 0666)
                       : ::symlink("/dev/zero", path.c_str()),
              0);
    const RunResult result = area.run({.timeLimit = 10s});
    EXPECT_EQ(result.exitStatus, 1) << row.name << result.stderrBytes;
    EXPECT_TRUE(endsWith(result.stdoutBytes, unknownErrorNotice(75)))
        << row.name;
    EXPECT_EQ(result.stderrBytes, row.stderrLine) << row.name;
  }

  // A FIFO among the messages is no message.
  MailersArea area;
  ASSERT_EQ(::mkfifo(area.dir().file("netmail/4.MSG").c_str(), 0666), 0);
  const RunResult result = area.run({.timeLimit = 10s});
  EXPECT_EQ(result.exitStatus, 0) << result.stderrBytes;
  EXPECT_NE(result.stdoutBytes.find("\xFE 3 message(s) saved."),
            std::string::npos);
}

TEST(MailersArea, TheNewLedgerTakesTheOldOnesPermissionsButNoSetIdBit) {
  SKIP_UNLESS_ROOT();
  struct Row {
    const char* name;
    Status before;
    Status after;
  };
  const Row rows[] = {
      {"set-user-id, the mailer's",
       {04777, kMailer, kMailer},
       {0777, kMailer, kMailer}},
      {"set-group-id", {02660, kMailer, kMailer}, {0660, kMailer, kMailer}},
      {"sticky", {01644, kMailer, kMailer}, {0644, kMailer, kMailer}},
      {"root's, private", {0640, 0, 0}, {0640, 0, 0}},
  };
  for (const Row& row : rows) {
    MailersArea area;
    const std::string ledger = area.dir().file("netmail/MSGDUPE.AKL");
    area.dir().write("netmail/MSGDUPE.AKL", numberedLedgerLine(1));
    ASSERT_EQ(::chown(ledger.c_str(), row.before.owner, row.before.group), 0);
    ASSERT_EQ(::chmod(ledger.c_str(), row.before.mode), 0);
    // The mailer plants a link where the new ledger is made, to a program
    // of root's.
    area.dir().write("program", "#!/bin/sh\n");
    ASSERT_EQ(::chmod(area.dir().file("program").c_str(), 0755), 0);
    area.mailersLink("../program", "netmail/MSGDUPE.AKL.new");

    const RunResult result = area.run();
    EXPECT_EQ(result.exitStatus, 0) << row.name << result.stderrBytes;
    EXPECT_EQ(statusOf(ledger), row.after) << row.name;
    EXPECT_EQ(statusOf(area.dir().file("program")), (Status{0755, 0, 0}))
        << row.name;
    EXPECT_EQ(area.dir().read("program"), "#!/bin/sh\n") << row.name;
    EXPECT_EQ(
        area.dir().read("netmail/MSGDUPE.AKL"),
        numberedLedgerLine(1) + numberedLedgerLine(2) + numberedLedgerLine(3))
        << row.name;
    EXPECT_FALSE(area.dir().exists("netmail/MSGDUPE.AKL.new")) << row.name;
  }

  // A ledger that a root run makes belongs to the mailer, whose own runs
  // go on rewriting it.
  MailersArea area;
  EXPECT_EQ(area.run().exitStatus, 0);
  EXPECT_EQ(statusOf(area.dir().file("netmail/MSGDUPE.AKL")).owner, kMailer);
  writeNumberedMessages(area.dir(), 4, 4);
  ASSERT_EQ(::chown(area.dir().file("netmail/4.MSG").c_str(), kMailer, kMailer),
            0);
  ASSERT_EQ(::chmod(area.dir().path().c_str(), 0777), 0);
  ASSERT_EQ(::chmod(area.dir().file("NETMAIL.MSG").c_str(), 0666), 0);
  fs::copy_file(ARKLET_BINARY, area.dir().file("arklet"));
  ASSERT_EQ(::chmod(area.dir().file("arklet").c_str(), 0755), 0);
  const RunResult mailers =
      runProgram(area.dir().file("arklet"), {.args = {"/D", "netmail"},
                                             .workDir = area.dir().path(),
                                             .user = int(kMailer)});
  EXPECT_EQ(mailers.exitStatus, 0) << mailers.stderrBytes;
  EXPECT_EQ(checkArchive(area.dir().read("NETMAIL.MSG")).records(4), 1);
}

TEST(MailersArea, FilesLargerThanAnyMessageAreNotRead) {
  SKIP_UNLESS_ROOT();
  struct Row {
    const char* name;
    std::string path;
    int exitStatus;
    std::string lastLine;
    std::string stderrLine;
  };
  const std::string tooLarge = ": too large to read: more than 8388608 bytes; ";
  // A message that large is damaged, and the run goes on without it; a
  // list that large ends the run.
  const Row rows[] = {
      {"message", "netmail/2.MSG", 65, "\xFE Complete.",
       "arklet: netmail/2.MSG: damaged message skipped: more than 8388608 "
       "bytes; mend or move it: every run tries it again\n"},
      {"ledger", "netmail/MSGDUPE.AKL", 1, std::string(kOutOfStringSpace),
       "arklet: netmail/MSGDUPE.AKL" + tooLarge +
           "remove archived messages from the netmail directory, then delete "
           "the ledger: the next run archives the messages left once again\n"},
      {"exclude list", "EXCLUDE.AKL", 1, std::string(kOutOfStringSpace),
       "arklet: EXCLUDE.AKL" + tooLarge +
           "shorten it: remove names and comments no longer needed\n"},
  };
  for (const Row& row : rows) {
    MailersArea area;
    // A terabyte of nothing: reading it would take hours.
    area.dir().write(row.path, "");
    ASSERT_EQ(::truncate(area.dir().file(row.path).c_str(), off_t{1} << 40), 0);
    const RunResult result = area.run({.timeLimit = 10s});
    EXPECT_EQ(result.exitStatus, row.exitStatus) << row.name;
    EXPECT_TRUE(result.stdoutBytes.ends_with(row.lastLine + "\r\n"))
        << row.name;
    EXPECT_EQ(result.stderrBytes, row.stderrLine) << row.name;
  }
}

// A message whose key is as long as its header lets it be and made of the
// byte 0x10, which the ledger writes as two bytes in a key that holds a CR:
// 315 bytes and CR LF a line, told apart by the five digits that begin the
// subject.
StoredMessage escapedKeyMessage(int number) {
  std::string subject = std::to_string(100000 + number).substr(1);
  subject.resize(71, '\x10');
  return {.fromName = std::string(35, '\x10'),
          .toName = std::string(35, '\x10'),
          .subject = subject,
          .dateText = "\r" + std::string(18, '\x10'),
          .body = "Text.\r"s + '\0'};
}
constexpr size_t kEscapedLineBytes = 317;

// The message numbers of an archive's records, from their subjects.
std::map<int, int> recordsByNumber(const std::string& archive) {
  std::map<int, int> records;
  constexpr std::string_view kSubject = "\r\nSubj: ";
  for (size_t at = archive.find(kSubject); at != std::string::npos;
       at = archive.find(kSubject, at + 1)) {
    ++records[std::stoi(archive.substr(at + kSubject.size(), 5))];
  }
  return records;
}

// More messages than the ledger, of at most 8 MiB, can hold keys for.
TEST(LedgerRoom, EveryLedgerARunLeavesLoadsInTheNextRun) {
  TempDir dir;
  constexpr int kCount = 26500;
  constexpr size_t kReadCap = size_t{8} * 1024 * 1024;
  constexpr int kFits = int(kReadCap / kEscapedLineBytes);
  dir.mkdir("netmail");
  for (int n = 1; n <= kCount; ++n) {
    writeNumberedMessage(dir.file("netmail"), n, escapedKeyMessage(n));
  }
  auto run = [&dir] {
    return runArklet({.args = {"/D", "netmail"}, .workDir = dir.path()});
  };
  const RunResult first = run();
  EXPECT_EQ(first.exitStatus, 1);
  EXPECT_TRUE(
      first.stdoutBytes.ends_with(std::string(kOutOfStringSpace) + "\r\n"));
  EXPECT_TRUE(first.stderrBytes.starts_with(
      "arklet: netmail/MSGDUPE.AKL: no room for another key"))
      << first.stderrBytes;
  // Every message whose key fits is archived once, and the one whose key
  // does not is not archived.
  std::map<int, int> records = recordsByNumber(dir.read("NETMAIL.MSG"));
  EXPECT_EQ(records.size(), size_t(kFits));
  EXPECT_EQ(records.rbegin()->first, kFits);
  EXPECT_EQ(checkArchive(dir.read("NETMAIL.MSG")).tornRecords, 0);
  const std::string ledger = dir.read("netmail/MSGDUPE.AKL");
  EXPECT_EQ(ledger.size(), size_t(kFits) * kEscapedLineBytes);

  // The ledger it left loads: the next run stops at the same message and
  // archives nothing twice.
  const RunResult second = run();
  EXPECT_EQ(second.exitStatus, 1);
  EXPECT_EQ(second.stdoutBytes.find("Saving"), std::string::npos);
  EXPECT_EQ(dir.read("netmail/MSGDUPE.AKL"), ledger);

  // Once archived messages are removed, the next run drops as many of their
  // keys as the keys of the messages still there need, and goes on.
  for (int n = 1; n <= 1000; ++n) {
    fs::remove(dir.file("netmail/" + std::to_string(n) + ".MSG"));
  }
  const RunResult third = run();
  EXPECT_EQ(third.exitStatus, 0) << third.stderrBytes;
  records = recordsByNumber(dir.read("NETMAIL.MSG"));
  EXPECT_EQ(records.size(), size_t(kCount));
  for (const auto& [number, count] : records) EXPECT_EQ(count, 1) << number;
  EXPECT_EQ(dir.read("netmail/MSGDUPE.AKL").size(),
            size_t(kFits) * kEscapedLineBytes);
}

TEST(LedgerRoom, KeysOfMessagesThatAreGoneMakeNoRoomShort) {
  TempDir dir;
  // A ledger near its limit, of messages removed since.
  constexpr size_t kReadCap = size_t{8} * 1024 * 1024;
  std::string old;
  while (old.size() < kReadCap - 100) {
    old += "Gone " + std::to_string(old.size()) +
           "SysopOld01 Jan 94  12:00:00\r\n";
  }
  dir.write("netmail/MSGDUPE.AKL", old);
  writeNumberedMessages(dir, 1, 200);
  const RunResult result =
      runArklet({.args = {"/D", "netmail"}, .workDir = dir.path()});
  EXPECT_EQ(result.exitStatus, 0) << result.stderrBytes;
  const ArchiveCheck check = checkArchive(dir.read("NETMAIL.MSG"));
  for (int n = 1; n <= 200; ++n) EXPECT_EQ(check.records(n), 1) << n;
  // The area's keys, then the old ones as long as they fit: the oldest
  // leave first.
  std::string own;
  for (int n = 1; n <= 200; ++n) own += numberedLedgerLine(n);
  const std::string ledger = dir.read("netmail/MSGDUPE.AKL");
  ASSERT_TRUE(ledger.starts_with(own));
  const std::string kept = ledger.substr(own.size());
  EXPECT_TRUE(old.starts_with(kept));
  const size_t nextLine = old.find("\r\n", kept.size()) + 2 - kept.size();
  EXPECT_LE(ledger.size(), kReadCap);
  EXPECT_GT(ledger.size() + nextLine, kReadCap);
}

TEST(Limits, ARecordIsWholeOrCutBackAtEveryFileSizeLimit) {
  struct Row {
    const char* name;
    std::string before;
  };
  const Row rows[] = {
      {"behind earlier records", std::string(1000, 'e') + "\r\n"},
      {"over an end-of-text mark", std::string(1000, 'e') + "\r\n\x1A\x1A"},
  };
  for (const Row& row : rows) {
    // The limits fall on every byte of the first record's start line and
    // then every 61 bytes through the records of both messages.
    std::vector<uint64_t> limits;
    for (uint64_t at = 1; at <= 7; ++at)
      limits.push_back(row.before.size() + at);
    for (uint64_t at = 8; at < 4000; at += 61) {
      limits.push_back(row.before.size() + at);
    }
    for (const uint64_t limit : limits) {
      const std::string label =
          std::string(row.name) + ", limit " + std::to_string(limit);
      TempDir dir;
      writeNumberedMessages(dir, 1, 2);
      dir.write("NETMAIL.MSG", row.before);
      const RunResult limited = runArklet({.args = {"/D", "netmail"},
                                           .workDir = dir.path(),
                                           .limits = {{RLIMIT_FSIZE, limit}}});
      ASSERT_TRUE(limited.exitStatus == 0 || limited.exitStatus == 1)
          << label << ": " << limited.exitStatus;
      if (limited.exitStatus == 1) {
        EXPECT_TRUE(endsWith(limited.stdoutBytes, unknownErrorNotice(61)))
            << label;
      }
      const RunResult next =
          runArklet({.args = {"/D", "netmail"}, .workDir = dir.path()});
      EXPECT_EQ(next.exitStatus, 0) << label << next.stderrBytes;
      std::string archive = dir.read("NETMAIL.MSG");
      const std::string kept = row.before.substr(0, 1002);
      ASSERT_TRUE(archive.starts_with(kept)) << label;
      archive.erase(0, kept.size());
      const ArchiveCheck check = checkArchive(archive);
      EXPECT_EQ(check.tornRecords, 0) << label;
      EXPECT_FALSE(check.strayBytes) << label;
      EXPECT_EQ(check.records(1), 1) << label;
      EXPECT_EQ(check.records(2), 1) << label;
    }
  }
}

// Records leave in batches, yet a disk that fills in the middle of one
// leaves what writing them one by one would: the records before the one
// that did not fit, a report that ends with that message and the failure,
// and a ledger of the keys before it and of every key it held already.
TEST(Limits, ADiskFullInTheMiddleOfABatchKeepsTheRecordsBeforeIt) {
  const auto seed = [](const TempDir& dir) {
    writeNumberedMessages(dir, 1, 6);
    dir.write("netmail/MSGDUPE.AKL",
              numberedLedgerLine(2) + numberedLedgerLine(5));
  };
  // Where the records of an unlimited run begin: 1, 3, 4 and 6.
  TempDir reference;
  seed(reference);
  const RunResult whole =
      runArklet({.args = {"/D", "netmail"}, .workDir = reference.path()});
  ASSERT_EQ(whole.exitStatus, 0);
  const std::string archived = reference.read("NETMAIL.MSG");
  const size_t third = archived.find("\x03\x03\x03\x03\r\nPost:",
                                     archived.find("From: " + senderOf(3)));
  ASSERT_NE(third, std::string::npos);

  TempDir dir;
  seed(dir);
  const RunResult full = runArklet({.args = {"/D", "netmail"},
                                    .workDir = dir.path(),
                                    .limits = {{RLIMIT_FSIZE, third + 10}}});
  EXPECT_EQ(full.exitStatus, 1);
  // The report of the whole run up to the lines of message 4, then the
  // failure.
  const size_t fourth = whole.stdoutBytes.find("from " + senderOf(4) + ",");
  ASSERT_NE(fourth, std::string::npos);
  const std::string upToFourth =
      whole.stdoutBytes.substr(0, whole.stdoutBytes.find("\r\n", fourth) + 2);
  EXPECT_EQ(full.stdoutBytes, upToFourth + joinedLines(unknownErrorNotice(61)));
  const ArchiveCheck kept = checkArchive(dir.read("NETMAIL.MSG"));
  EXPECT_EQ(kept.tornRecords, 0);
  EXPECT_FALSE(kept.strayBytes);
  EXPECT_EQ(kept.records(1) + kept.records(3), 2);
  EXPECT_EQ(kept.records(4) + kept.records(6), 0);
  const std::string ledger = dir.read("netmail/MSGDUPE.AKL");
  for (const int number : {1, 2, 3, 5}) {
    EXPECT_NE(ledger.find(numberedLedgerLine(number)), std::string::npos)
        << number;
  }
  for (const int number : {4, 6}) {
    EXPECT_EQ(ledger.find(numberedLedgerLine(number)), std::string::npos)
        << number;
  }

  const RunResult next =
      runArklet({.args = {"/D", "netmail"}, .workDir = dir.path()});
  EXPECT_EQ(next.exitStatus, 0) << next.stderrBytes;
  EXPECT_NE(next.stdoutBytes.find("\xFE 2 message(s) saved."),
            std::string::npos);
  const ArchiveCheck all = checkArchive(dir.read("NETMAIL.MSG"));
  EXPECT_EQ(all.tornRecords, 0);
  for (const int number : {1, 3, 4, 6}) {
    EXPECT_EQ(all.records(number), 1) << number;
  }
  EXPECT_EQ(all.records(2) + all.records(5), 0);
}

TEST(Limits, RunningOutOfMemoryEndsInTheFatalErrorExit) {
  const std::string kOutOfMemoryLine =
      "arklet: out of memory; free memory, or raise the memory limit arklet "
      "runs under (ulimit -v)\n";
#ifdef ARKLET_SANITIZED
  GTEST_SKIP() << "the sanitizers reserve more address space than the limits";
#endif
  TempDir dir;
  writeNumberedMessages(dir, 1, 5);
  // Two messages of 300 KB, whose reading and records take memory while
  // the run is under way.
  for (const int number : {2, 4}) {
    std::string bytes = numberedMessageBytes(number);
    std::string text;
    while (text.size() < 300 * 1024) text += "A line of a long message.\r";
    bytes.insert(bytes.size() - 1, text);
    dir.write("netmail/" + std::to_string(number) + ".MSG", bytes);
  }
  int failed = 0;
  // From limits under which the program cannot start to ones under which
  // it completes, in steps small enough to meet every allocation between.
  for (uint64_t kib = 2048; kib <= 6144; kib += 16) {
    const std::string label = std::to_string(kib) + " KiB";
    const RunResult result = runArklet({.args = {"/D", "netmail"},
                                        .workDir = dir.path(),
                                        .limits = {{RLIMIT_AS, kib << 10}}});
    // Under the smallest limits the system cannot even load the program,
    // or the program cannot begin a run.
    if (result.exitStatus == 127 && result.stdoutBytes.empty()) continue;
    if (result.exitStatus == 1 && result.stdoutBytes.empty()) {
      EXPECT_EQ(result.stderrBytes, kOutOfMemoryLine) << label;
      EXPECT_FALSE(dir.exists("netmail/MSGDUPE.AKL")) << label;
      continue;
    }
    ASSERT_TRUE(result.exitStatus == 0 || result.exitStatus == 1)
        << label << ": " << result.exitStatus << " " << result.stderrBytes;
    if (result.exitStatus == 1) {
      ++failed;
      EXPECT_TRUE(endsWith(result.stdoutBytes, unknownErrorNotice(7)))
          << label << result.stdoutBytes;
      EXPECT_EQ(result.stderrBytes, kOutOfMemoryLine) << label;
    }
    const ArchiveCheck check =
        checkArchive(dir.exists("NETMAIL.MSG") ? dir.read("NETMAIL.MSG") : "");
    EXPECT_EQ(check.tornRecords, 0) << label;
    for (int n = 1; n <= 5; ++n) EXPECT_LE(check.records(n), 1) << label;
  }
  const RunResult last =
      runArklet({.args = {"/D", "netmail"}, .workDir = dir.path()});
  EXPECT_EQ(last.exitStatus, 0);
  const ArchiveCheck check = checkArchive(dir.read("NETMAIL.MSG"));
  for (int n = 1; n <= 5; ++n) EXPECT_EQ(check.records(n), 1) << n;
  EXPECT_GT(failed, 0) << "no limit was small enough to matter";
}

TEST(StandardError, IsOneLineThatNoControlByteReaches) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    std::string messageName;  // a message file to make, or ""
    std::string stderrLine;
    int exitStatus = 1;
  };
  const std::vector<Row> rows = {
      {"a netmail path with a control sequence and a line end",
       {"/D", "net\x1b[2Jmail\n"},
       "",
       "arklet: net\\x1B[2Jmail\\x0A/: netmail directory not found: No such "
       "file or directory; check the path given on the command line\n"},
      {"a message name with C1 controls",
       {"/D", "netmail"},
       "40000\x9b"
       "2J\x7f.MSG",
       "arklet: netmail/40000\\x9B2J\\x7F.MSG: damaged message skipped: "
       "message number out of range; mend or move it: every run tries it "
       "again\n",
       65},
  };
  for (const Row& row : rows) {
    TempDir dir;
    dir.mkdir("netmail");
    if (!row.messageName.empty()) {
      dir.write("netmail/" + row.messageName, numberedMessageBytes(1));
    }
    const RunResult result =
        runArklet({.args = row.args, .workDir = dir.path()});
    EXPECT_EQ(result.exitStatus, row.exitStatus) << row.name;
    EXPECT_EQ(result.stderrBytes, row.stderrLine) << row.name;
  }
}

}  // namespace
}  // namespace arklet::testing
