#include "run/run_driver.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "support/expected_output.h"
#include "support/faulty_host.h"
#include "support/temp_dir.h"
#include "testing/stored_message.h"
#include "textfile/text_reader.h"

namespace arklet {
namespace {

using testing::directReport;
using testing::entriesOf;
using testing::FaultyHost;
using testing::helpReport;
using testing::InDirectory;
// The tests' own banner, not the one the driver writes.
using testing::kBanner;
using testing::linesOf;
using testing::TempDir;

// Runs with the temporary directory as the current directory, where the
// archive and the exclude list live.
class RunDriverTest : public ::testing::Test {
 protected:
  TempDir tmp_;
  InDirectory inTmp_{tmp_.path()};
};

TEST_F(RunDriverTest, HelpRequestsShowBannerAndHelpRows) {
  const std::vector<std::string> expected = helpReport();
  for (const std::string tail : {"", "?", " /? ", "-?", "/D", "/d", "  /D "}) {
    FaultyHost host;
    EXPECT_EQ(runArklet(host, tail), 0) << tail;
    EXPECT_EQ(host.output(), directReport(expected)) << tail;
    EXPECT_EQ(host.errors(), "") << tail;
    EXPECT_TRUE(entriesOf(tmp_.path()).empty()) << tail;
  }
}

TEST_F(RunDriverTest, MissingNetmailDirectoryIsReportedByPath) {
  FaultyHost host;
  EXPECT_EQ(runArklet(host, "missing"), 1);
  EXPECT_EQ(
      host.output(),
      directReport({std::string(kBanner),
                    "\xFE Error: Netmail *.MSG path MISSING\\ not found"}));
  const std::string& errors = host.errors();
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
  EXPECT_EQ(errors.back(), '\n');
  EXPECT_NE(errors.find("missing/MSGDUPE.AKL"), std::string::npos) << errors;
  EXPECT_TRUE(entriesOf(tmp_.path()).empty());
}

TEST_F(RunDriverTest, EmptyDirectoryRunCompletes) {
  tmp_.mkdir("MAIL");
  for (const std::string tail : {"MAIL", "/D MAIL"}) {
    FaultyHost host;
    EXPECT_EQ(runArklet(host, tail), 0) << tail;
    EXPECT_EQ(host.output(),
              directReport(
                  {std::string(kBanner), "\xFE Scanning netmail message area.",
                   "\xFE Netmail directory is empty.", "\xFE Complete."}))
        << tail;
    EXPECT_EQ(host.errors(), "") << tail;
    EXPECT_EQ(entriesOf(tmp_.file("MAIL")),
              std::vector<std::string>{"MSGDUPE.AKL"})
        << tail;
    EXPECT_EQ(tmp_.read("MAIL/MSGDUPE.AKL"), "") << tail;
  }
}

TEST_F(RunDriverTest, ListOverTheReadCap) {
  // Lines of 1000 bytes and CR LF, a byte beyond the most that is read of
  // any file.
  std::string large;
  for (int i = 0; large.size() <= kLargestTextFile; ++i)
    large += std::string(1000, char('A' + i % 26)) + "\r\n";
  struct ListCase {
    const char* name;
    std::string ledger;
    std::string excludeList;
  };
  const std::vector<ListCase> cases = {
      {"ledger", large, ""},
      {"exclude list", "Some key\r\n", large},
  };
  for (const ListCase& row : cases) {
    tmp_.write("MAIL/MSGDUPE.AKL", row.ledger);
    tmp_.write("EXCLUDE.AKL", row.excludeList);
    FaultyHost host;
    EXPECT_EQ(runArklet(host, "MAIL"), 1) << row.name;
    EXPECT_EQ(host.output(),
              directReport({std::string(kBanner),
                            "\xFE Error: Out of string space - MSGDUPE.AKL or "
                            "EXCLUDE.AKL *way* too big!"}))
        << row.name;
    EXPECT_EQ(tmp_.read("MAIL/MSGDUPE.AKL"), row.ledger) << row.name;
    EXPECT_EQ(entriesOf(tmp_.file("MAIL")),
              std::vector<std::string>{"MSGDUPE.AKL"})
        << row.name;
  }
}

TEST_F(RunDriverTest, NumberOutOfRangeGivesTheUnknownErrorNotice) {
  testing::StoredMessage message;
  message.fromName = "Jane Sysop";
  message.toName = "John Point";
  message.subject = "Hello";
  tmp_.write("MAIL/1.MSG", testing::storedMessageBytes(message));
  tmp_.write("MAIL/40000.MSG", "x");
  FaultyHost host;
  EXPECT_EQ(runArklet(host, "MAIL"), 1);
  const std::vector<std::string> lines = linesOf(host.output());
  ASSERT_EQ(lines.size(), 8u) << host.output();
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], kBanner);
  EXPECT_EQ(lines[2], "\xFE Scanning netmail message area.");
  EXPECT_EQ(lines[3], "");
  const std::string notice =
      "An unknown error has occurred.  Please report this to ";
  EXPECT_EQ(lines[4].substr(0, notice.size()), notice);
  EXPECT_GT(lines[4].size(), notice.size() + 1);
  EXPECT_EQ(lines[4].back(), ',');
  const std::string address = "at Fidonet address ";
  EXPECT_EQ(lines[5].substr(0, address.size()), address);
  EXPECT_EQ(lines[6], "");
  EXPECT_EQ(lines[7], "\xFE Runtime error:  6");
  EXPECT_EQ(std::count(host.errors().begin(), host.errors().end(), '\n'), 1)
      << host.errors();
  EXPECT_NE(host.errors().find("MAIL/40000.MSG"), std::string::npos)
      << host.errors();
  EXPECT_FALSE(tmp_.exists("NETMAIL.MSG"));
  EXPECT_EQ(tmp_.read("MAIL/MSGDUPE.AKL"), "");
}

TEST_F(RunDriverTest, NewMessageIsCountedAndSavedOnce) {
  testing::StoredMessage message;
  message.fromName = "Jane Sysop";
  message.toName = "John Point";
  message.subject = "Hello";
  message.body = "Hi there.\r";
  // Files are opened by the path as typed; the report names it in upper case.
  tmp_.write("Mail/1.MSG", testing::storedMessageBytes(message));
  const std::string count = "\xFE 1 message(s) total in MAIL\\";
  {
    FaultyHost host;
    EXPECT_EQ(runArklet(host, "Mail"), 0);
    const std::vector<std::string> lines = linesOf(host.output());
    ASSERT_GE(lines.size(), 6u) << host.output();
    EXPECT_EQ(lines[1], kBanner);
    EXPECT_EQ(lines[2], "\xFE Scanning netmail message area.");
    EXPECT_EQ(lines[3], count);
    EXPECT_EQ(lines[lines.size() - 2], "\xFE 1 message(s) saved.");
    EXPECT_EQ(lines.back(), "\xFE Complete.");
    EXPECT_EQ(host.errors(), "");
    EXPECT_TRUE(tmp_.exists("NETMAIL.MSG"));
  }
  const std::string archive = tmp_.read("NETMAIL.MSG");
  FaultyHost again;
  EXPECT_EQ(runArklet(again, "Mail"), 0);
  EXPECT_EQ(again.output(), directReport({std::string(kBanner),
                                          "\xFE Scanning netmail message area.",
                                          count, "\xFE Complete."}));
  EXPECT_EQ(tmp_.read("NETMAIL.MSG"), archive);
}

TEST_F(RunDriverTest, BrokenStandardOutputEndsTheRunOnce) {
  tmp_.mkdir("MAIL");
  FaultyHost host;
  host.failStandardOutput(EPIPE);
  EXPECT_EQ(runArklet(host, "MAIL"), 1);
  EXPECT_EQ(host.output(), "");
  EXPECT_EQ(std::count(host.errors().begin(), host.errors().end(), '\n'), 1)
      << host.errors();
  // The run ended at its first line: nothing in the directory was touched.
  EXPECT_TRUE(entriesOf(tmp_.file("MAIL")).empty());
}

}  // namespace
}  // namespace arklet
