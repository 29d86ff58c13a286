// Whole runs of the binary over areas as large as a netmail directory can
// be: every message number a name can have, a ledger of megabytes, and a
// message line far longer than a screen.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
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

constexpr int kHighestNumber = 32767;

// Message number with names and subject as long as their fields allow, so
// that its key, 160 bytes, is as long as a key can be without escapes.
StoredMessage longKeyMessage(int number) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%05d", number);
  std::string from = "Sender " + std::string(digits);
  from.resize(35, 'f');
  std::string subject = "Subject " + std::string(digits);
  subject.resize(71, 's');
  return {.fromName = from,
          .toName = std::string(35, 't'),
          .subject = subject,
          .dateText = "01 Jan 94  12:00:00",
          .body = "Hello.\r"s + '\0'};
}

// The five digits after each "Subj: Subject " of an archive, in turn.
std::vector<int> archivedNumbers(const std::string& archive) {
  std::vector<int> numbers;
  constexpr std::string_view kSubject = "\r\nSubj: Subject ";
  for (size_t at = archive.find(kSubject); at != std::string::npos;
       at = archive.find(kSubject, at + 1)) {
    numbers.push_back(std::stoi(archive.substr(at + kSubject.size(), 5)));
  }
  return numbers;
}

// Every number from 1 to 32,767, each with a key of 160 bytes, and 100 more
// names that count but are never visited: a run lists, archives and records
// them all, and the next run loads a ledger of more than 5 MiB and finds
// every one.
TEST(FullArea, EveryNumberANameCanHaveIsArchivedOnceAndThenKnown) {
  TempDir dir;
  dir.mkdir("netmail");
  std::string ledger;
  for (int n = 1; n <= kHighestNumber; ++n) {
    const StoredMessage message = longKeyMessage(n);
    writeNumberedMessage(dir.file("netmail"), n, message);
    ledger += keyOf(message) + "\r\n";
  }
  for (int n = 1; n <= 100; ++n) {
    dir.write("netmail/0" + std::to_string(n) + ".MSG", "not visited");
  }
  ASSERT_GT(ledger.size(), size_t{5} * 1024 * 1024);
  const auto run = [&dir] {
    return runArklet({.args = {"/D", "netmail"}, .workDir = dir.path()});
  };

  const RunResult first = run();
  ASSERT_EQ(first.exitStatus, 0) << first.stderrBytes;
  const std::vector<std::string> report = linesOf(first.stdoutBytes);
  ASSERT_GE(report.size(), 6u);
  EXPECT_EQ(report[3], "\xFE 32867 message(s) total in NETMAIL\\");
  EXPECT_EQ(report[report.size() - 2], "\xFE 32767 message(s) saved.");
  EXPECT_EQ(report.back(), kComplete);
  std::vector<int> expected;
  for (int n = 1; n <= kHighestNumber; ++n) expected.push_back(n);
  const std::string archive = dir.read("NETMAIL.MSG");
  EXPECT_TRUE(archivedNumbers(archive) == expected);
  EXPECT_TRUE(dir.read("netmail/MSGDUPE.AKL") == ledger);

  const RunResult second = run();
  ASSERT_EQ(second.exitStatus, 0) << second.stderrBytes;
  EXPECT_EQ(second.stdoutBytes,
            directReport({std::string(kBanner), std::string(kScanning),
                          "\xFE 32867 message(s) total in NETMAIL\\",
                          std::string(kComplete)}));
  EXPECT_TRUE(dir.read("NETMAIL.MSG") == archive);
  EXPECT_TRUE(dir.read("netmail/MSGDUPE.AKL") == ledger);
}

// A line of 100,000 bytes without a blank is archived as pieces of 79
// bytes, as any long line is.
TEST(FullArea, MessageLineOfAHundredThousandBytesIsWrapped) {
  TempDir dir;
  std::string line;
  for (int i = 0; line.size() < 100000; ++i) line += char('a' + i % 26);
  StoredMessage message = longKeyMessage(1);
  message.body = "First line\r" + line + "\rLast line\r" + '\0';
  dir.mkdir("netmail");
  writeNumberedMessage(dir.file("netmail"), 1, message);
  const RunResult result =
      runArklet({.args = {"/D", "netmail"}, .workDir = dir.path()});
  ASSERT_EQ(result.exitStatus, 0) << result.stderrBytes;

  std::string body = "First line\r\n";
  for (size_t at = 0; at < line.size(); at += 79) {
    body += line.substr(at, 79) + "\r\n";
  }
  body += "Last line\r\n\r\n";  // the NUL ends an empty last line
  const std::string archive = dir.read("NETMAIL.MSG");
  const size_t start = archive.find("\r\n\r\n");
  ASSERT_NE(start, std::string::npos);
  EXPECT_TRUE(archive.substr(start + 4) == body + "\x04\x04\x04\x04\r\n")
      << archive.substr(start + 4, 200);
}

}  // namespace
}  // namespace arklet::testing
