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
#include "support/numbered_area.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "testing/stored_message.h"

namespace arklet::testing {
namespace {

namespace fs = std::filesystem;

void writeMessages(const TempDir& dir, int first, int last) {
  writeNumberedMessages(dir, first, last);
}

bool ledgerKnows(const std::string& ledger, int number) {
  return ledger.find(numberedLedgerLine(number)) != std::string::npos;
}

std::string readOrEmpty(const TempDir& dir, std::string_view name) {
  return dir.exists(name) ? dir.read(name) : "";
}

RunResult runDirect(const TempDir& dir) {
  return runArklet({.args = {"/D", "netmail"}, .workDir = dir.path()});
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

  // Half the runs begin over an end-of-text mark that another program left
  // at the end of the archive, which the first record writes over.
  constexpr int kPoints = 24;
  for (int point = 0; point < 2 * kPoints; ++point) {
    const bool endMark = point >= kPoints;
    const std::string label = "kill point " + std::to_string(point % kPoints) +
                              (endMark ? " over an end-of-text mark" : "");
    TempDir dir;
    copyAreaTo(dir);
    if (endMark) dir.write("NETMAIL.MSG", oldArchive_ + "\x1A\x1A");
    const pid_t pid = startArklet(dir.path());
    std::this_thread::sleep_for(runTime * (point % kPoints) / (kPoints - 4));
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

TEST(SharedCurrentDirectory, RunsOverDifferentAreasTakeTurnsAtTheArchive) {
  constexpr int kAreas = 3;
  constexpr int kPerArea = 60;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const std::string label = "attempt " + std::to_string(attempt);
    TempDir dir;
    // Area a holds messages a*100+1 to a*100+60, so each sender is unique.
    for (int a = 0; a < kAreas; ++a) {
      writeNumberedMessages(dir, a * 100 + 1, a * 100 + kPerArea,
                            "area" + std::to_string(a));
    }
    std::vector<pid_t> runs;
    for (int a = 0; a < kAreas; ++a) {
      runs.push_back(startArklet(dir.path(), -1, ARKLET_BINARY,
                                 {"/D", "area" + std::to_string(a)}));
    }
    for (const pid_t pid : runs) EXPECT_EQ(waitFor(pid), 0) << label;
    const ArchiveCheck check = checkArchive(dir.read("NETMAIL.MSG"));
    EXPECT_EQ(check.tornRecords, 0) << label;
    EXPECT_FALSE(check.strayBytes) << label;
    for (int a = 0; a < kAreas; ++a) {
      const std::string ledger =
          dir.read("area" + std::to_string(a) + "/MSGDUPE.AKL");
      for (int n = a * 100 + 1; n <= a * 100 + kPerArea; ++n) {
        EXPECT_EQ(check.records(n), 1) << label << " message " << n;
        EXPECT_TRUE(ledgerKnows(ledger, n)) << label << " message " << n;
      }
    }
    EXPECT_EQ(
        entriesOf(dir.path()),
        (std::vector<std::string>{"NETMAIL.MSG", "area0", "area1", "area2"}))
        << label;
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

TEST_F(UnprivilegedArea, UnreadableMessageIsSkippedAndArchivedOnceReadable) {
  ::chmod(area_.file("netmail/4.MSG").c_str(), 0);
  EXPECT_EQ(run(), 65);
  const std::string ledger = area_.read("netmail/MSGDUPE.AKL");
  const ArchiveCheck check = checkArchive(area_.read("NETMAIL.MSG"));
  EXPECT_EQ(check.tornRecords, 0);
  for (int n = 1; n <= 6; ++n) {
    EXPECT_EQ(ledgerKnows(ledger, n), n != 4) << n;
    EXPECT_EQ(check.records(n), n == 4 ? 0 : 1) << n;
  }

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

TEST(ShortMessage, IsSkippedWithoutLosingTheMessagesAroundIt) {
  TempDir dir;
  writeMessages(dir, 1, 4);
  dir.write("netmail/3.MSG", numberedMessageBytes(3).substr(0, 120));
  const RunResult first = runDirect(dir);
  EXPECT_EQ(first.exitStatus, 65);
  EXPECT_NE(first.stdoutBytes.find("\xFE Skipping damaged message 3.MSG\r\n"),
            std::string::npos);
  const std::string ledger = dir.read("netmail/MSGDUPE.AKL");
  const ArchiveCheck check = checkArchive(dir.read("NETMAIL.MSG"));
  EXPECT_EQ(check.tornRecords, 0);
  for (int n = 1; n <= 4; ++n) {
    EXPECT_EQ(ledgerKnows(ledger, n), n != 3) << n;
    EXPECT_EQ(check.records(n), n == 3 ? 0 : 1) << n;
  }
  // The next run skips it again and archives nothing twice.
  EXPECT_EQ(runDirect(dir).exitStatus, 65);
  const ArchiveCheck again = checkArchive(dir.read("NETMAIL.MSG"));
  for (int n = 1; n <= 4; ++n) EXPECT_EQ(again.records(n), n == 3 ? 0 : 1);
}

}  // namespace
}  // namespace arklet::testing
