// What standard error says when a run fails: after the file, the operation
// and the reason, what the user can do about it. The report keeps its own
// texts.

#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "support/expected_output.h"
#include "support/numbered_area.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace arklet::testing {
namespace {

namespace fs = std::filesystem;

// The mailer's user and group.
constexpr uid_t kMailer = 65534;

std::string userName(uid_t uid) {
  const passwd* entry = ::getpwuid(uid);
  return entry != nullptr ? entry->pw_name : std::to_string(uid);
}

// The report's last lines for a failure with error number.
std::vector<std::string> reportEnd(int number) {
  if (number == 14) {
    return {
        "\xFE Error: Out of string space - MSGDUPE.AKL or EXCLUDE.AKL "
        "*way* too big!"};
  }
  if (number == 76)
    return {"\xFE Error: Netmail *.MSG path NETMAIL\\ not found"};
  return unknownErrorNotice(number);
}

struct Row {
  const char* name;
  // Runs as the mailer, over a scratch directory every user may write
  // unless the set-up says otherwise.
  bool asMailer;
  // Makes the fault in the scratch directory, which holds messages 1 and 2
  // in netmail/ and is the current directory of the run.
  std::function<void(const TempDir&)> setUp;
  int number;
  // The line standard error must show, given the scratch directory's path.
  std::function<std::string(const std::string&)> stderrLine;
  std::vector<std::pair<int, uint64_t>> limits{};
};

TEST(FailureRemedies, EachFailureSaysWhatTheUserCanDo) {
  const std::string mailer = userName(kMailer);
  const std::vector<Row> rows = {
      {"read-only archive", false,
       [](const TempDir& dir) {
         dir.write("NETMAIL.MSG", "");
         ASSERT_EQ(::chmod(dir.file("NETMAIL.MSG").c_str(), 0444), 0);
       },
       75,
       [](const std::string&) {
         return "arklet: NETMAIL.MSG: cannot open for writing: File is "
                "read-only; make it writable (chmod u+w)\n";
       }},
      {"missing netmail directory", false,
       [](const TempDir& dir) { fs::remove_all(dir.file("netmail")); }, 76,
       [](const std::string&) {
         return "arklet: netmail/: netmail directory not found: No such file "
                "or directory; check the path given on the command line\n";
       }},
      {"ledger over the read cap", false,
       [](const TempDir& dir) {
         dir.write("netmail/MSGDUPE.AKL", "");
         ASSERT_EQ(::truncate(dir.file("netmail/MSGDUPE.AKL").c_str(),
                              off_t{8388609}),
                   0);
       },
       14,
       [](const std::string&) {
         return "arklet: netmail/MSGDUPE.AKL: too large to read: more than "
                "8388608 bytes; remove archived messages from the netmail "
                "directory, then delete the ledger: the next run archives "
                "the messages left once again\n";
       }},
      // The limit falls 100 bytes into the first record; the captured
      // report and standard error stay below it.
      {"file-size limit",
       false,
       [](const TempDir& dir) {
         dir.write("NETMAIL.MSG", std::string(1000, 'e'));
       },
       61,
       [](const std::string&) {
         return "arklet: NETMAIL.MSG: cannot write: File too large; the file "
                "reached a size limit: raise the file-size limit arklet runs "
                "under (ulimit -f), or rotate the archive\n";
       },
       {{RLIMIT_FSIZE, 1100}}},
      {"archive of root's", true,
       [](const TempDir& dir) { dir.write("NETMAIL.MSG", ""); }, 70,
       [&mailer](const std::string&) {
         return "arklet: NETMAIL.MSG: cannot open for writing: Permission "
                "denied; user " +
                mailer + " may not write it: run arklet as its owner root, " +
                "or let " + mailer + " write it (chmod, chown)\n";
       }},
      {"current directory of root's", true,
       [](const TempDir& dir) {
         ASSERT_EQ(::chown(dir.file("netmail").c_str(), kMailer, kMailer), 0);
         ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
       },
       70,
       [&mailer](const std::string& path) {
         return "arklet: EXCLUDE.AKL: cannot create: Permission denied; user " +
                mailer + " may not write in " + path +
                ": run arklet as its owner root, or let " + mailer +
                " write there (chmod, chown)\n";
       }},
      {"netmail directory that may not be read", true,
       [](const TempDir& dir) {
         ASSERT_EQ(::chmod(dir.file("netmail").c_str(), 0733), 0);
       },
       70,
       [&mailer](const std::string&) {
         return "arklet: netmail/: cannot search: Permission denied; user " +
                mailer + " may not read it: run arklet as its owner root, " +
                "or let " + mailer + " read it (chmod, chown)\n";
       }},
      {"netmail directory that may not be searched", true,
       [](const TempDir& dir) {
         ASSERT_EQ(::chmod(dir.file("netmail").c_str(), 0700), 0);
       },
       70,
       [&mailer](const std::string&) {
         return "arklet: netmail/MSGDUPE.AKL: cannot open: Permission denied; "
                "user " +
                mailer +
                " may not search a directory on its path: run arklet as "
                "that directory's owner, or let " +
                mailer + " search it (chmod +x)\n";
       }},
  };
  for (const Row& row : rows) {
    if (row.asMailer && ::geteuid() != 0) continue;
    SCOPED_TRACE(row.name);
    TempDir dir;
    writeNumberedMessages(dir, 1, 2);
    std::string program = ARKLET_BINARY;
    if (row.asMailer) {
      // The mailer may not reach the build's binary, nor write the scratch
      // directory of root's.
      program = dir.file("arklet");
      fs::copy_file(ARKLET_BINARY, program);
      ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
      ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
      ASSERT_EQ(::chmod(dir.file("netmail").c_str(), 0777), 0);
    }
    row.setUp(dir);
    const RunResult result =
        runProgram(program, {.args = {"/D", "netmail"},
                             .workDir = dir.path(),
                             .limits = row.limits,
                             .user = row.asMailer ? int(kMailer) : -1});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_TRUE(
        result.stdoutBytes.ends_with(joinedLines(reportEnd(row.number))))
        << result.stdoutBytes;
    EXPECT_EQ(result.stderrBytes,
              row.stderrLine(fs::canonical(dir.path()).string()));
  }
}

}  // namespace
}  // namespace arklet::testing
