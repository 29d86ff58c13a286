#include "run/run_driver.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "run/message_disposition.h"
#include "support/expected_output.h"
#include "support/faulty_host.h"
#include "support/in_process_run.h"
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
using testing::runInProcess;
// The tests' own banner, not the one the driver writes.
using testing::kBanner;
using testing::linesOf;
using testing::TempDir;

// Runs with the temporary directory as the current directory, where the
// archive and the exclude list live.
class RunDriving : public ::testing::Test {
 protected:
  TempDir tmp_;
  InDirectory inTmp_{tmp_.path()};
};

TEST_F(RunDriving, HelpScreenEndsWithZeroWhenAskedForElseWithUsageError) {
  struct Row {
    const char* name;
    std::vector<std::string> arguments;
    int status;
  };
  const std::vector<Row> rows = {
      {"no argument", {}, kUsageError},
      {"blank argument", {"  "}, kUsageError},
      {"/D alone", {"/D"}, kUsageError},
      {"/d and a blank path", {"/d", " "}, kUsageError},
      {"question mark", {"?"}, 0},
      {"slash question mark with blanks", {" /? "}, 0},
      {"dash question mark", {"-?"}, 0},
      {"/D and ?", {"/D", "?"}, 0},
  };
  const std::vector<std::string> expected = helpReport();
  for (const Row& row : rows) {
    FaultyHost host;
    EXPECT_EQ(runInProcess(host, row.arguments), row.status) << row.name;
    EXPECT_EQ(host.output(), directReport(expected)) << row.name;
    EXPECT_EQ(host.errors(),
              row.status == kUsageError ? kNoDirectoryNotice : "")
        << row.name;
    EXPECT_TRUE(entriesOf(tmp_.path()).empty()) << row.name;
  }
}

TEST_F(RunDriving, MissingNetmailDirectoryIsReportedByPath) {
  FaultyHost host;
  EXPECT_EQ(runInProcess(host, {"missing"}), 1);
  EXPECT_EQ(
      host.output(),
      directReport({std::string(kBanner),
                    "\xFE Error: Netmail *.MSG path MISSING\\ not found"}));
  EXPECT_EQ(host.errors(),
            "arklet: missing/: netmail directory not found: No such file or "
            "directory; check the path given on the command line\n");
  EXPECT_TRUE(entriesOf(tmp_.path()).empty());
}

TEST_F(RunDriving, EmptyDirectoryRunCompletes) {
  tmp_.mkdir("MAIL");
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"MAIL"}, {"/D", "MAIL"}}) {
    const std::string& first = arguments.front();
    FaultyHost host;
    EXPECT_EQ(runInProcess(host, arguments), 0) << first;
    EXPECT_EQ(host.output(),
              directReport(
                  {std::string(kBanner), "\xFE Scanning netmail message area.",
                   "\xFE Netmail directory is empty.", "\xFE Complete."}))
        << first;
    EXPECT_EQ(host.errors(), "") << first;
    EXPECT_EQ(entriesOf(tmp_.file("MAIL")),
              std::vector<std::string>{"MSGDUPE.AKL"})
        << first;
    EXPECT_EQ(tmp_.read("MAIL/MSGDUPE.AKL"), "") << first;
  }
}

TEST_F(RunDriving, ListOverTheReadCap) {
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
    EXPECT_EQ(runInProcess(host, {"MAIL"}), 1) << row.name;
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

// A read the system refuses is the message's own damage when it is a
// message's, and ends the run when it is the ledger's; a name out of range
// is skipped in its place behind the messages.
TEST_F(RunDriving, RefusedReadSkipsAMessageButEndsTheRunForTheLedger) {
  testing::StoredMessage message;
  message.fromName = "Jane Sysop";
  message.toName = "John Point";
  message.subject = "Hello";
  message.body = "Hi.\r";
  tmp_.write("MAIL/1.MSG", testing::storedMessageBytes(message));
  message.subject = "Again";
  tmp_.write("MAIL/2.MSG", testing::storedMessageBytes(message));
  tmp_.write("MAIL/40000.MSG", "x");
  const std::string saved = "    from Jane Sysop, 0/0.0 to John Point, 0/0.0";
  {
    FaultyHost host;
    host.failReads("MAIL/1.MSG", EIO);
    EXPECT_EQ(runInProcess(host, {"MAIL"}), 65);
    EXPECT_EQ(host.output(),
              directReport({std::string(kBanner),
                            "\xFE Scanning netmail message area.",
                            "\xFE 3 message(s) total in MAIL\\",
                            "\xFE Skipping damaged message 1.MSG",
                            "\xFE Saving message:", saved,
                            "\xFE Skipping damaged message 40000.MSG",
                            "\xFE 1 message(s) saved.", "\xFE Complete."}));
    EXPECT_EQ(host.errors(),
              "arklet: MAIL/1.MSG: damaged message skipped: Input/output "
              "error; mend or move it: every run tries it again\n"
              "arklet: MAIL/40000.MSG: damaged message skipped: message "
              "number out of range; mend or move it: every run tries it "
              "again\n");
    EXPECT_EQ(linesOf(tmp_.read("MAIL/MSGDUPE.AKL")).size(), 1u);
  }
  FaultyHost host;
  host.failReads("MSGDUPE.AKL", EIO);
  EXPECT_EQ(runInProcess(host, {"MAIL"}), 1);
  EXPECT_TRUE(host.output().ends_with("\xFE Runtime error:  57\r\n"))
      << host.output();
  EXPECT_EQ(std::count(host.errors().begin(), host.errors().end(), '\n'), 1)
      << host.errors();
}

TEST_F(RunDriving, NewMessageIsCountedAndSavedOnce) {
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
    EXPECT_EQ(runInProcess(host, {"Mail"}), 0);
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
  EXPECT_EQ(runInProcess(again, {"Mail"}), 0);
  EXPECT_EQ(again.output(), directReport({std::string(kBanner),
                                          "\xFE Scanning netmail message area.",
                                          count, "\xFE Complete."}));
  EXPECT_EQ(tmp_.read("NETMAIL.MSG"), archive);
}

// Writes messages 1 to 3, from "Sender N" to Sysop, into MAIL/ of dir.
void writeThreeMessages(const TempDir& dir) {
  for (int n = 1; n <= 3; ++n) {
    testing::StoredMessage message;
    message.fromName = "Sender " + std::to_string(n);
    message.toName = "Sysop";
    message.subject = "Subject " + std::to_string(n);
    message.body = "Text.\r";
    dir.write("MAIL/" + std::to_string(n) + ".MSG",
              testing::storedMessageBytes(message));
  }
}

// The ledger's replacement is the last step of a run: when it fails, after
// every message was archived, the report ends with the error and not with
// the lines that say the run was done, and the next run archives nothing
// again.
TEST_F(RunDriving, ALedgerThatCannotTakeItsPlaceEndsTheReportWithTheError) {
  struct Row {
    const char* name;
    void (*fault)(FaultyHost&);
  };
  const std::vector<Row> rows = {
      {"its write",
       [](FaultyHost& host) { host.failWritesAfter("MSGDUPE.AKL.new", 0); }},
      {"its sync", [](FaultyHost& host) { host.failSyncs("MSGDUPE.AKL.new"); }},
      {"the directory's sync after the rename",
       [](FaultyHost& host) { host.failDirectorySyncs("MSGDUPE.AKL.new"); }},
  };
  for (const Row& row : rows) {
    const TempDir dir;
    const InDirectory inDir(dir.path());
    writeThreeMessages(dir);
    FaultyHost failing;
    row.fault(failing);
    EXPECT_EQ(runInProcess(failing, {"/D", "MAIL"}), 1) << row.name;
    const std::vector<std::string> lines = linesOf(failing.output());
    ASSERT_FALSE(lines.empty()) << row.name;
    EXPECT_EQ(lines.back().rfind("\xFE Runtime error: ", 0), 0u)
        << row.name << "\n"
        << failing.output();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "\xFE Saving message:"), 3)
        << row.name;
    EXPECT_EQ(failing.output().find("saved."), std::string::npos) << row.name;
    EXPECT_EQ(failing.output().find("Complete."), std::string::npos)
        << row.name;
    EXPECT_NE(failing.errors().find("MSGDUPE.AKL"), std::string::npos)
        << row.name << ": " << failing.errors();
    const std::string archive = dir.read("NETMAIL.MSG");

    FaultyHost next;
    EXPECT_EQ(runInProcess(next, {"/D", "MAIL"}), 0) << row.name;
    EXPECT_EQ(linesOf(next.output()).back(), "\xFE Complete.") << row.name;
    EXPECT_EQ(next.output().find("Saving"), std::string::npos)
        << row.name << "\n"
        << next.output();
    EXPECT_EQ(dir.read("NETMAIL.MSG"), archive) << row.name;
  }
}

// A power loss keeps a ledger's keys only with the records they name: the
// host must see the journal's first note synced with the current directory,
// then at the end the archive synced, the journal's notes of whole records,
// and the new ledger synced, renamed into its place and its directory
// synced, in that order, whether the run ends as it should or on a failure.
TEST_F(RunDriving, EachFileIsDurableBeforeTheLedgerThatNamesItTakesItsPlace) {
  struct Row {
    const char* name;
    void (*fault)(FaultyHost&);
    int status;
    bool noted;  // whether records were noted whole in the journal
  };
  const std::vector<Row> rows = {
      {"a finished run", [](FaultyHost&) {}, 0, true},
      {"a run whose archive fills before its first record is whole",
       [](FaultyHost& host) { host.failWritesAfter("NETMAIL.MSG", 400); }, 1,
       false},
  };
  for (const Row& row : rows) {
    const TempDir dir;
    const InDirectory inDir(dir.path());
    writeThreeMessages(dir);
    FaultyHost host;
    row.fault(host);
    host.recordOperations();
    EXPECT_EQ(runInProcess(host, {"/D", "MAIL"}), row.status) << row.name;
    // The journal's note of where the records go, and the names of the
    // journal and the archive made for it, before the first record; at the
    // end the records, then their notes, then the ledger.
    std::vector<std::string> expected = {
        "sync NETMAIL.MSG.undo",
        "sync directory ",
        "sync NETMAIL.MSG",
    };
    if (row.noted) expected.push_back("sync NETMAIL.MSG.undo");
    expected.insert(expected.end(),
                    {"sync MAIL/MSGDUPE.AKL.new",
                     "rename MAIL/MSGDUPE.AKL.new MAIL/MSGDUPE.AKL",
                     "sync directory MAIL/"});
    EXPECT_EQ(host.operations(), expected) << row.name;
  }
}

TEST_F(RunDriving, BrokenStandardOutputEndsTheRunOnce) {
  tmp_.mkdir("MAIL");
  FaultyHost host;
  host.failStandardOutput(EPIPE);
  EXPECT_EQ(runInProcess(host, {"MAIL"}), 1);
  EXPECT_EQ(host.output(), "");
  EXPECT_EQ(std::count(host.errors().begin(), host.errors().end(), '\n'), 1)
      << host.errors();
  // The run ended at its first line: nothing in the directory was touched.
  EXPECT_TRUE(entriesOf(tmp_.file("MAIL")).empty());
}

// A host that notes the bound of every wait for a lock.
class LockWaitHost : public FaultyHost {
 public:
  std::unique_ptr<DirectoryLock> lockDirectories(
      const std::vector<std::string>& dirs,
      std::chrono::milliseconds wait) override {
    waits.push_back(wait);
    return FaultyHost::lockDirectories(dirs, wait);
  }
  std::vector<std::chrono::milliseconds> waits;
};

TEST_F(RunDriving, ARunWaitsUpToAMinuteForItsDirectories) {
  tmp_.mkdir("MAIL");
  LockWaitHost host;
  EXPECT_EQ(runInProcess(host, {"MAIL"}), 0);
  EXPECT_EQ(host.waits, std::vector<std::chrono::milliseconds>{kLockWait});
  EXPECT_EQ(kLockWait, std::chrono::seconds(60));
}

// Another program holds a directory through a descriptor of its own past the
// run's bound, which the test makes short.
TEST_F(RunDriving, AnotherProgramHoldingADirectoryPastTheBoundEndsTheRun) {
  struct Row {
    const char* name;
    std::string held;  // the directory held locked, "" for the current one
    std::string shownAs;
  };
  const std::vector<Row> rows = {
      {"netmail directory", "netmail", "netmail/"},
      {"current directory", "", ""},
  };
  testing::StoredMessage message;
  message.fromName = "Jane Sysop";
  for (const Row& row : rows) {
    const std::string cwd = tmp_.file(row.name);
    tmp_.write(std::string(row.name) + "/netmail/1.MSG",
               testing::storedMessageBytes(message));
    InDirectory inCwd(cwd);
    const std::string held = row.held.empty() ? cwd : cwd + "/" + row.held;
    const int fd = ::open(held.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << row.name;
    ASSERT_EQ(::flock(fd, LOCK_EX), 0) << row.name;
    FaultyHost host;
    const int status =
        runInProcess(host, {"/D", "netmail"}, std::chrono::milliseconds(200));
    ::close(fd);
    EXPECT_EQ(status, 1) << row.name;
    std::vector<std::string> report{std::string(kBanner)};
    for (const std::string& line : testing::unknownErrorNotice(70)) {
      report.push_back(line);
    }
    EXPECT_EQ(host.output(), directReport(report)) << row.name;
    EXPECT_EQ(host.errors(),
              "arklet: " + (row.shownAs.empty() ? cwd : row.shownAs) +
                  ": busy: locked by another program for more than 200 "
                  "milliseconds; another arklet run or another program holds "
                  "the directory: run again once it ends, or find it with "
                  "fuser -v or lsof\n")
        << row.name;
    // Nothing was touched before the lock.
    EXPECT_EQ(entriesOf(cwd + "/netmail"), std::vector<std::string>{"1.MSG"})
        << row.name;
    EXPECT_EQ(entriesOf(cwd), std::vector<std::string>{"netmail"}) << row.name;
  }
}

// Sets the modification time of the file at path to seconds after 1970.
void setModified(const std::string& path, int64_t seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

testing::StoredMessage messageAbout(const std::string& subject) {
  testing::StoredMessage message;
  message.fromName = "Jane Sysop";
  message.toName = "John Point";
  message.subject = subject;
  message.body = "This text is still being written, line by line.\r";
  return message;
}

// A message that another program changes while the run reads it, in any
// way, is neither archived nor recorded, but skipped as damaged; the next
// run archives it as it is then.
TEST_F(RunDriving, MessageChangedWhileItIsReadIsLeftForTheNextRun) {
  struct Row {
    const char* name;
    std::function<void(const std::string& path)> change;
  };
  const std::vector<Row> rows = {
      {"grows",
       [](const std::string& path) {
         std::ofstream(path, std::ios::binary | std::ios::app) << "More.\r";
       }},
      {"is cut short",
       [](const std::string& path) {
         std::filesystem::resize_file(path, 200);
       }},
      {"is rewritten in place",
       [](const std::string& path) {
         std::fstream file(path,
                           std::ios::binary | std::ios::in | std::ios::out);
         file.seekp(190);
         file << "That";
       }},
      {"only its modification time changes",
       [](const std::string& path) { setModified(path, 1'000'000'001); }},
  };
  const std::string saved = "    from Jane Sysop, 0/0.0 to John Point, 0/0.0";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir cwd;
    InDirectory inCwd(cwd.path());
    cwd.write("MAIL/1.MSG", testing::storedMessageBytes(messageAbout("One")));
    cwd.write("MAIL/2.MSG", testing::storedMessageBytes(messageAbout("Two")));
    cwd.write("MAIL/3.MSG", testing::storedMessageBytes(messageAbout("Three")));
    // Long since written, so that a write now shows in its time.
    setModified(cwd.file("MAIL/2.MSG"), 1'000'000'000);
    {
      FaultyHost host;
      host.changeAfterFirstRead("MAIL/2.MSG", row.change);
      EXPECT_EQ(runInProcess(host, {"MAIL"}), 65);
      EXPECT_EQ(host.output(),
                directReport({std::string(kBanner),
                              "\xFE Scanning netmail message area.",
                              "\xFE 3 message(s) total in MAIL\\",
                              "\xFE Saving message:", saved,
                              "\xFE Skipping damaged message 2.MSG",
                              "\xFE Saving message:", saved,
                              "\xFE 2 message(s) saved.", "\xFE Complete."}));
      EXPECT_EQ(host.errors(),
                "arklet: MAIL/2.MSG: damaged message skipped: being written: "
                "it changed while it was read; mend or move it: every run "
                "tries it again\n");
      EXPECT_EQ(linesOf(cwd.read("MAIL/MSGDUPE.AKL")).size(), 2u);
      const std::string archive = cwd.read("NETMAIL.MSG");
      EXPECT_EQ(archive.find("Subj: Two"), std::string::npos);
      EXPECT_NE(archive.find("Subj: Three"), std::string::npos);
    }
    FaultyHost again;
    EXPECT_EQ(runInProcess(again, {"MAIL"}), 0);
    EXPECT_EQ(again.output(),
              directReport(
                  {std::string(kBanner), "\xFE Scanning netmail message area.",
                   "\xFE 3 message(s) total in MAIL\\", "\xFE Saving message:",
                   saved, "\xFE 1 message(s) saved.", "\xFE Complete."}));
    EXPECT_EQ(again.errors(), "");
    EXPECT_EQ(linesOf(cwd.read("MAIL/MSGDUPE.AKL")).size(), 3u);
  }
}

// A large message that grows beyond the read cap while it is read is being
// written too: skipped, not recorded, and the run goes on.
TEST_F(RunDriving, MessageGrowingBeyondTheReadCapWhileItIsReadIsSkipped) {
  testing::StoredMessage large = messageAbout("Large");
  for (int line = 0; line < 2000; ++line) {
    large.body += std::string(70, 'x') + "\r";
  }
  tmp_.write("MAIL/1.MSG", testing::storedMessageBytes(large));
  tmp_.write("MAIL/2.MSG", testing::storedMessageBytes(messageAbout("Two")));
  FaultyHost host;
  host.changeAfterFirstRead("MAIL/1.MSG", [](const std::string& path) {
    std::filesystem::resize_file(path, kLargestTextFile + 1);
  });
  EXPECT_EQ(runInProcess(host, {"MAIL"}), 65);
  EXPECT_EQ(host.errors(),
            "arklet: MAIL/1.MSG: damaged message skipped: being written: it "
            "grew beyond 8388608 bytes while it was read; mend or move it: "
            "every run tries it again\n");
  EXPECT_EQ(linesOf(tmp_.read("MAIL/MSGDUPE.AKL")).size(), 1u);
  const std::string archive = tmp_.read("NETMAIL.MSG");
  EXPECT_EQ(archive.find("Subj: Large"), std::string::npos);
  EXPECT_NE(archive.find("Subj: Two"), std::string::npos);
}

// A new message whose modification time is later than the clock by more
// than the leeway may still be written: it is skipped as damaged. Within
// the leeway, or with the clock later, it is archived.
TEST_F(RunDriving, MessageModifiedInTheFutureIsLeftForTheNextRun) {
  constexpr int64_t kModified = 1'700'000'000;
  struct Row {
    const char* name;
    FileTime clock;
    bool skipped;
  };
  const std::vector<Row> rows = {
      {"an hour before", {kModified - 3600, 0}, true},
      {"a nanosecond beyond the leeway",
       {kModified - kClockLeewaySeconds - 1, 999'999'999},
       true},
      {"just within the leeway", {kModified - kClockLeewaySeconds, 0}, false},
      {"the same moment", {kModified, 0}, false},
      {"an hour after", {kModified + 3600, 0}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir cwd;
    InDirectory inCwd(cwd.path());
    cwd.write("MAIL/1.MSG", testing::storedMessageBytes(messageAbout("One")));
    setModified(cwd.file("MAIL/1.MSG"), kModified);
    FaultyHost host;
    host.setClock(row.clock);
    EXPECT_EQ(runInProcess(host, {"MAIL"}), row.skipped ? 65 : 0);
    EXPECT_EQ(host.errors(),
              row.skipped ? "arklet: MAIL/1.MSG: damaged message skipped: "
                            "being written: modified in the future; mend or "
                            "move it: every run tries it again\n"
                          : "");
    EXPECT_EQ(cwd.exists("NETMAIL.MSG"), !row.skipped);
    EXPECT_EQ(linesOf(cwd.read("MAIL/MSGDUPE.AKL")).size(),
              row.skipped ? 0u : 1u);
  }
}

}  // namespace
}  // namespace arklet
