// Runs stopped by SIGTERM, SIGINT and SIGHUP, against the built binary: the
// run ends by itself between two messages with 128 + the signal's number,
// its report says so last, every record it wrote is reported once, and the
// next run archives the rest, so that every message is archived once.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <string_view>

#include "gtest/gtest.h"
#include "support/numbered_area.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace arklet::testing {
namespace {

// An area whose messages above kNew an earlier run archived, and the
// messages up to kNew new.
constexpr int kNew = 2500;
constexpr int kMessages = 3000;

struct StopSignal {
  int number;
  const char* name;
};
constexpr StopSignal kStopSignals[] = {
    {SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};

std::string stoppedLine(int signal) {
  return "\xFE Stopped by signal " + std::to_string(signal) + ".\r\n";
}

// Reads report into text until it holds wanted, or to its end when wanted
// is empty; whether it came. Closes report at its end.
bool readInto(int report, std::string& text, std::string_view wanted = {}) {
  char buffer[4096];
  for (;;) {
    if (!wanted.empty() && text.find(wanted) != std::string::npos) return true;
    const ssize_t n = ::read(report, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, size_t(n));
  }
  ::close(report);
  return wanted.empty();
}

// The exit status of pid, which must have exited by itself; -1 when a
// signal ended it.
int exitStatusOf(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// How often the report names each message number as saved.
std::map<int, int> savedCounts(const std::string& report) {
  std::map<int, int> counts;
  const std::string from = "    from Sender ";
  for (size_t at = report.find(from); at != std::string::npos;
       at = report.find(from, at + 1)) {
    ++counts[std::stoi(report.substr(at + from.size()))];
  }
  return counts;
}

// The last line of report, with its line end.
std::string lastLine(const std::string& report) {
  const size_t start = report.rfind("\r\n", report.size() - 3);
  return report.substr(start == std::string::npos ? 0 : start + 2);
}

TEST(StopSignals, EndTheRunBetweenMessagesAndTheNextRunArchivesTheRest) {
  // The signal goes when the report shows the message of this number; the
  // report pipe holds one page, so the run is then at most a few batches
  // further on (a batch of these short records holds hundreds of
  // messages: the last point leaves room for that before the last
  // message), and
  // the known messages it has not visited must keep their keys.
  for (const int seen : {1, 800, 1600}) {
    for (const StopSignal& signal : kStopSignals) {
      const std::string label =
          std::string(signal.name) + " after message " + std::to_string(seen);
      TempDir dir;
      writeNumberedMessages(dir, kNew + 1, kMessages);
      const RunResult earlier =
          runArklet({.args = {"/D", "netmail"}, .workDir = dir.path()});
      ASSERT_EQ(earlier.exitStatus, 0) << label;
      const size_t knownArchive = dir.read("NETMAIL.MSG").size();
      writeNumberedMessages(dir, 1, kNew);
      int report = -1;
      const pid_t pid =
          startArkletReporting(dir.path(), -1, ARKLET_BINARY, &report);
      ASSERT_GT(pid, 0) << label;
      std::string stoppedReport;
      ASSERT_TRUE(
          readInto(report, stoppedReport, "from " + senderOf(seen) + ","))
          << label;
      ::kill(pid, signal.number);
      readInto(report, stoppedReport);
      ASSERT_EQ(exitStatusOf(pid), 128 + signal.number) << label;
      EXPECT_EQ(lastLine(stoppedReport), stoppedLine(signal.number)) << label;
      EXPECT_EQ(stoppedReport.find("Complete."), std::string::npos) << label;
      EXPECT_FALSE(dir.exists("NETMAIL.MSG.undo")) << label;
      EXPECT_FALSE(dir.exists("netmail/MSGDUPE.AKL.new")) << label;

      // The stopped run's records are whole, and they and the known
      // messages are in its ledger.
      const std::string stoppedArchive = dir.read("NETMAIL.MSG");
      const ArchiveCheck stoppedCheck =
          checkArchive(stoppedArchive.substr(knownArchive));
      EXPECT_EQ(stoppedCheck.tornRecords, 0) << label;
      EXPECT_FALSE(stoppedCheck.strayBytes) << label;
      const std::string ledger = dir.read("netmail/MSGDUPE.AKL");
      int saved = 0;
      for (int n = 1; n <= kMessages; ++n) {
        const bool archived = n > kNew || stoppedCheck.records(n) > 0;
        saved += n <= kNew && archived ? 1 : 0;
        EXPECT_EQ(ledger.find(numberedLedgerLine(n)) != std::string::npos,
                  archived)
            << label << " message " << n;
      }
      EXPECT_GE(saved, seen) << label;
      EXPECT_LT(saved, kNew) << label;
      EXPECT_NE(stoppedReport.find("\xFE " + std::to_string(saved) +
                                   " message(s) saved.\r\n"),
                std::string::npos)
          << label;

      const RunResult next =
          runArklet({.args = {"/D", "netmail"}, .workDir = dir.path()});
      EXPECT_EQ(next.exitStatus, 0) << label << next.stderrBytes;
      const ArchiveCheck archive = checkArchive(dir.read("NETMAIL.MSG"));
      EXPECT_EQ(archive.tornRecords, 0) << label;
      EXPECT_FALSE(archive.strayBytes) << label;
      std::map<int, int> reported;
      for (const std::string& text :
           {earlier.stdoutBytes, stoppedReport, next.stdoutBytes}) {
        for (const auto& [number, count] : savedCounts(text)) {
          reported[number] += count;
        }
      }
      for (int n = 1; n <= kMessages; ++n) {
        ASSERT_EQ(archive.records(n), 1) << label << " message " << n;
        ASSERT_EQ(reported[n], 1) << label << " message " << n;
      }
    }
  }
}

TEST(StopSignals, EndTheWaitForALockedDirectory) {
  for (const StopSignal& signal : kStopSignals) {
    TempDir dir;
    writeNumberedMessages(dir, 1, 5);
    // Another run holds the netmail directory for longer than the test.
    const int held =
        ::open(dir.file("netmail").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    int report = -1;
    const pid_t pid =
        startArkletReporting(dir.path(), -1, ARKLET_BINARY, &report);
    ASSERT_GT(pid, 0) << signal.name;
    // The banner comes before the wait.
    std::string rest;
    ASSERT_TRUE(readInto(report, rest, "Arklet")) << signal.name;
    ::kill(pid, signal.number);
    readInto(report, rest);
    // Still held: the run ended by the signal, not by the end of its wait.
    EXPECT_EQ(exitStatusOf(pid), 128 + signal.number) << signal.name;
    ::close(held);
    EXPECT_EQ(rest,
              "\r\n\xFE Arklet v1.05\xE1\r\n" + stoppedLine(signal.number))
        << signal.name;
    EXPECT_FALSE(dir.exists("NETMAIL.MSG")) << signal.name;
    EXPECT_FALSE(dir.exists("netmail/MSGDUPE.AKL")) << signal.name;
  }
}

}  // namespace
}  // namespace arklet::testing
