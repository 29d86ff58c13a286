// Faults a sysop's machine really produces, against the built binary: runs
// killed at any moment, runs started together, files and directories that
// may not be read, a report pipe that closes. Every case checks that nothing
// is lost: the ledger still knows what it knew plus what was archived, and
// every archived message has exactly one whole record, none torn, also
// after a run that was killed.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "testing/stored_message.h"

namespace arklet::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kStartLine = "\x03\x03\x03\x03\r\n";
constexpr std::string_view kEndLine = "\x04\x04\x04\x04\r\n";

std::string senderOf(int number) { return "Sender " + std::to_string(number); }

// A message of about 1 to 3 KB with kludges, sent by "Sender N".
std::string messageBytes(int number) {
  std::string body = "\x01INTL 2:250/200 1:123/" + std::to_string(number) +
                     "\r\x01MSGID: 1:123/" + std::to_string(number) +
                     " 0000abcd\r";
  for (int line = 0; line < 10 + number % 25; ++line) {
    body += "Line " + std::to_string(line) +
            " of a message that is long enough to be wrapped once or twice "
            "when it is copied into the archive by the writer.\r";
  }
  body += '\0';
  return storedMessageBytes({.fromName = senderOf(number),
                             .toName = "Sysop",
                             .subject = "Message " + std::to_string(number),
                             .dateText = "01 Jan 94  12:00:00",
                             .destNode = 200,
                             .origNode = uint16_t(number),
                             .origNet = 123,
                             .destNet = 250,
                             .body = body});
}

void writeMessages(const TempDir& dir, int first, int last) {
  for (int n = first; n <= last; ++n) {
    dir.write("netmail/" + std::to_string(n) + ".MSG", messageBytes(n));
  }
}

struct ArchiveCheck {
  std::map<std::string, int> recordsBySender;
  int tornRecords = 0;
  bool strayBytes = false;

  // How many whole records message number has.
  int records(int number) const {
    const auto found = recordsBySender.find(senderOf(number));
    return found == recordsBySender.end() ? 0 : found->second;
  }
};

// Splits an archive into its records and counts them by sender.
ArchiveCheck checkArchive(const std::string& archive) {
  ArchiveCheck check;
  size_t at = 0;
  while (at < archive.size()) {
    if (archive.compare(at, kStartLine.size(), kStartLine) != 0) {
      check.strayBytes = true;
      return check;
    }
    const size_t end = archive.find(kEndLine, at);
    const size_t nextStart = archive.find(kStartLine, at + kStartLine.size());
    if (end == std::string::npos ||
        (nextStart != std::string::npos && nextStart < end)) {
      ++check.tornRecords;
      if (nextStart == std::string::npos) return check;
      at = nextStart;
      continue;
    }
    const size_t from = archive.find("\r\nFrom: ", at);
    const size_t comma = archive.find(',', from);
    if (from < end && comma < end) {
      ++check.recordsBySender[archive.substr(from + 8, comma - from - 8)];
    }
    at = end + kEndLine.size();
  }
  return check;
}

bool ledgerKnows(const std::string& ledger, int number) {
  const std::string key = senderOf(number) + "Sysop" + "Message " +
                          std::to_string(number) + "01 Jan 94  12:00:00\r\n";
  return ledger.find(key) != std::string::npos;
}

std::string readOrEmpty(const TempDir& dir, std::string_view name) {
  return dir.exists(name) ? dir.read(name) : "";
}

RunResult runDirect(const TempDir& dir) {
  return runArklet({.args = {"/D", "netmail"}, .workDir = dir.path()});
}

// Starts the binary on DIR's netmail area without waiting for it; as the
// user uid when uid is not negative.
pid_t startArklet(const std::string& workDir, int uid = -1,
                  const std::string& program = ARKLET_BINARY) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    if (::chdir(workDir.c_str()) != 0) ::_exit(126);
    if (uid >= 0 && (::setgid(gid_t(uid)) != 0 || ::setuid(uid_t(uid)) != 0)) {
      ::_exit(125);
    }
    ::execl(program.c_str(), "arklet", "/D", "netmail", nullptr);
    ::_exit(127);
  }
  return pid;
}

int waitFor(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

// An area of messages 1 to 40 archived by an earlier run, and 41 to 300 new.
class KnownAndNewArea : public ::testing::Test {
 protected:
  static constexpr int kKnown = 40;
  static constexpr int kTotal = 300;

  void SetUp() override {
    writeMessages(area_, 1, kKnown);
    ASSERT_EQ(runDirect(area_).exitStatus, 0);
    oldLedger_ = area_.read("netmail/MSGDUPE.AKL");
    oldArchive_ = area_.read("NETMAIL.MSG");
    writeMessages(area_, kKnown + 1, kTotal);
  }

  // A fresh copy of the area, as it was before any run on the new messages.
  void copyAreaTo(const TempDir& copy) const {
    fs::copy(
        area_.path(), copy.path(),
        fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  }

  // The ledger knows every message, and the archive begins with the old
  // records and holds every message whole, once, and none torn.
  void expectEverythingArchived(const TempDir& dir,
                                const std::string& label) const {
    const std::string ledger = dir.read("netmail/MSGDUPE.AKL");
    const std::string archive = dir.read("NETMAIL.MSG");
    EXPECT_EQ(archive.compare(0, oldArchive_.size(), oldArchive_), 0) << label;
    const ArchiveCheck check = checkArchive(archive);
    EXPECT_EQ(check.tornRecords, 0) << label;
    EXPECT_FALSE(check.strayBytes) << label;
    for (int n = 1; n <= kTotal; ++n) {
      EXPECT_TRUE(ledgerKnows(ledger, n)) << label << " message " << n;
      EXPECT_EQ(check.records(n), 1) << label << " message " << n;
    }
  }

  TempDir area_;
  std::string oldLedger_;
  std::string oldArchive_;
};

TEST_F(KnownAndNewArea, KilledRunsNeverTearTheLedgerOrLoseARecord) {
  // How long a whole run takes here sets the moments to kill at.
  TempDir reference;
  copyAreaTo(reference);
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(waitFor(startArklet(reference.path())), 0);
  const auto runTime = std::chrono::steady_clock::now() - started;
  const std::string newLedger = reference.read("netmail/MSGDUPE.AKL");

  constexpr int kPoints = 24;
  for (int point = 0; point < kPoints; ++point) {
    const std::string label = "kill point " + std::to_string(point);
    TempDir dir;
    copyAreaTo(dir);
    const pid_t pid = startArklet(dir.path());
    std::this_thread::sleep_for(runTime * point / (kPoints - 4));
    ::kill(pid, SIGKILL);
    waitFor(pid);

    const std::string ledger = dir.read("netmail/MSGDUPE.AKL");
    EXPECT_TRUE(ledger == oldLedger_ || ledger == newLedger) << label;

    const RunResult again = runDirect(dir);
    EXPECT_EQ(again.exitStatus, 0) << label << again.stderrBytes;
    EXPECT_EQ(dir.read("netmail/MSGDUPE.AKL"), newLedger) << label;
    expectEverythingArchived(dir, label);
    EXPECT_FALSE(dir.exists("NETMAIL.MSG.undo")) << label;
    EXPECT_FALSE(dir.exists("netmail/MSGDUPE.AKL.new")) << label;
  }
}

TEST_F(KnownAndNewArea, RunsStartedTogetherTakeTurns) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    const std::string label = "attempt " + std::to_string(attempt);
    TempDir dir;
    copyAreaTo(dir);
    const pid_t first = startArklet(dir.path());
    const pid_t second = startArklet(dir.path());
    EXPECT_EQ(waitFor(first), 0) << label;
    EXPECT_EQ(waitFor(second), 0) << label;
    expectEverythingArchived(dir, label);
  }
}

// Root may read anything, so these faults are made for an unprivileged
// user: the run is started as "nobody" in an area everybody may write.
class UnprivilegedArea : public ::testing::Test {
 protected:
  static constexpr int kNobody = 65534;

  void SetUp() override {
    if (::geteuid() != 0 && ::access("/", W_OK) == 0) {
      GTEST_SKIP() << "cannot tell permission faults apart here";
    }
    writeMessages(area_, 1, 6);
    if (::geteuid() == 0) {
      for (const auto& entry : fs::recursive_directory_iterator(area_.path())) {
        ::chmod(entry.path().c_str(), entry.is_directory() ? 0777 : 0666);
      }
      ::chmod(area_.path().c_str(), 0777);
      // The build may lie where nobody but root can reach it.
      fs::copy_file(ARKLET_BINARY, program_.file("arklet"));
      ::chmod(program_.path().c_str(), 0755);
      ::chmod(program_.file("arklet").c_str(), 0755);
    }
  }

  int run() {
    return ::geteuid() == 0 ? waitFor(startArklet(area_.path(), kNobody,
                                                  program_.file("arklet")))
                            : waitFor(startArklet(area_.path()));
  }

  TempDir area_;
  TempDir program_;
};

TEST_F(UnprivilegedArea, UnreadableMessageEndsTheRunAndKeepsWhatWasArchived) {
  ::chmod(area_.file("netmail/4.MSG").c_str(), 0);
  EXPECT_EQ(run(), 1);
  const std::string ledger = area_.read("netmail/MSGDUPE.AKL");
  const ArchiveCheck check = checkArchive(area_.read("NETMAIL.MSG"));
  EXPECT_EQ(check.tornRecords, 0);
  for (int n = 1; n <= 3; ++n) {
    EXPECT_TRUE(ledgerKnows(ledger, n)) << n;
    EXPECT_EQ(check.records(n), 1) << n;
  }
  EXPECT_FALSE(ledgerKnows(ledger, 4));

  ::chmod(area_.file("netmail/4.MSG").c_str(), 0666);
  EXPECT_EQ(run(), 0);
  const ArchiveCheck after = checkArchive(area_.read("NETMAIL.MSG"));
  for (int n = 1; n <= 6; ++n) {
    EXPECT_EQ(after.records(n), 1) << n;
  }
}

TEST_F(UnprivilegedArea, UnreadableNetmailDirectoryLeavesTheLedgerAlone) {
  ASSERT_EQ(run(), 0);
  const std::string ledger = area_.read("netmail/MSGDUPE.AKL");
  const std::string archive = area_.read("NETMAIL.MSG");
  for (const mode_t mode : {mode_t(0), mode_t(0333)}) {
    ::chmod(area_.file("netmail").c_str(), mode);
    EXPECT_EQ(run(), 1) << std::oct << mode;
    ::chmod(area_.file("netmail").c_str(), 0777);
    EXPECT_EQ(area_.read("netmail/MSGDUPE.AKL"), ledger) << std::oct << mode;
    EXPECT_EQ(area_.read("NETMAIL.MSG"), archive) << std::oct << mode;
  }
}

TEST(ReportPipe, ClosedEarlyEndsTheRunWithTheLedgerKept) {
  TempDir dir;
  writeMessages(dir, 1, 5);
  const RunResult result = runArklet({.args = {"/D", "netmail"},
                                      .workDir = dir.path(),
                                      .closedStdoutPipe = true});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_NE(result.stderrBytes.find("arklet: "), std::string::npos);
  // Nothing was archived (the first report line already failed) and the
  // ledger file is whole.
  EXPECT_EQ(readOrEmpty(dir, "netmail/MSGDUPE.AKL"), "");
  EXPECT_EQ(checkArchive(readOrEmpty(dir, "NETMAIL.MSG")).tornRecords, 0);
  EXPECT_EQ(runDirect(dir).exitStatus, 0);
  const ArchiveCheck check = checkArchive(dir.read("NETMAIL.MSG"));
  for (int n = 1; n <= 5; ++n) EXPECT_EQ(check.records(n), 1);
}

TEST(ShortMessage, EndsTheRunWithoutLosingTheMessagesBeforeIt) {
  TempDir dir;
  writeMessages(dir, 1, 4);
  dir.write("netmail/3.MSG", messageBytes(3).substr(0, 120));
  const RunResult first = runDirect(dir);
  EXPECT_EQ(first.exitStatus, 1);
  EXPECT_NE(first.stdoutBytes.find("\xFE Runtime error:  62\r\n"),
            std::string::npos);
  const std::string ledger = dir.read("netmail/MSGDUPE.AKL");
  EXPECT_TRUE(ledgerKnows(ledger, 1));
  EXPECT_TRUE(ledgerKnows(ledger, 2));
  const ArchiveCheck check = checkArchive(dir.read("NETMAIL.MSG"));
  EXPECT_EQ(check.tornRecords, 0);
  EXPECT_EQ(check.records(1), 1);
  EXPECT_EQ(check.records(2), 1);
  // The next run stops at the same message and archives nothing twice.
  EXPECT_EQ(runDirect(dir).exitStatus, 1);
  EXPECT_EQ(checkArchive(dir.read("NETMAIL.MSG")).records(1), 1);
}

}  // namespace
}  // namespace arklet::testing
