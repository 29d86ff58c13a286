// Root from cron and the mailer from its tosser's hook, taking turns over a
// node the mailer owns: the netmail directory and the current directory
// are the mailer's. Whichever of them runs first, and whichever of them is
// killed mid-run, the other's next run goes on with the files the first
// one left, and archives every message once.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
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

// The mailer's user and group; root's runs are run as -1, the test's own.
constexpr int kMailer = 65534;
constexpr int kRoot = -1;

#define SKIP_UNLESS_ROOT() \
  if (::geteuid() != 0) GTEST_SKIP() << "runs as the mailer need root"

struct Owner {
  uid_t user = 0;
  gid_t group = 0;
  bool operator==(const Owner&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Owner& owner) {
  return out << owner.user << ":" << owner.group;
}

const Owner kMailers{uid_t(kMailer), gid_t(kMailer)};

// A node directory of the mailer's, the current directory of every run,
// with the netmail directory in it, and a copy of the binary the mailer
// can reach.
class MailersNode {
 public:
  MailersNode() {
    EXPECT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
    dir_.mkdir("node/netmail");
    for (const char* sub : {"node", "node/netmail"}) {
      EXPECT_EQ(::chown(dir_.file(sub).c_str(), kMailer, kMailer), 0) << sub;
    }
    dir_.mkdir("bin");
    fs::copy_file(ARKLET_BINARY, program());
    EXPECT_EQ(::chmod(program().c_str(), 0755), 0);
  }

  // Messages first to last, as the mailer's tosser leaves them.
  void writeMessages(int first, int last) const {
    writeNumberedMessages(dir_, first, last, "node/netmail");
    for (int n = first; n <= last; ++n) {
      const std::string path = file("netmail/" + std::to_string(n) + ".MSG");
      EXPECT_EQ(::chown(path.c_str(), kMailer, kMailer), 0) << path;
    }
  }

  RunResult run(int user) const {
    return runProgram(
        program(),
        {.args = {"/D", "netmail"}, .workDir = file(""), .user = user});
  }

  // Starts a run whose report the test reads from *report.
  pid_t start(int user, int* report) const {
    return startArkletReporting(file(""), user, program(), report);
  }

  // The path of name in the node directory.
  std::string file(const std::string& name) const {
    return dir_.file("node/" + name);
  }
  void write(const std::string& name, std::string_view bytes) const {
    dir_.write("node/" + name, bytes);
  }
  std::string read(const std::string& name) const {
    return dir_.read("node/" + name);
  }
  bool exists(const std::string& name) const {
    return dir_.exists("node/" + name);
  }
  Owner ownerOf(const std::string& name) const {
    struct stat st {};
    EXPECT_EQ(::lstat(file(name).c_str(), &st), 0) << name;
    return {st.st_uid, st.st_gid};
  }

  // Messages first to last each have one whole record and are in the
  // ledger, the archive holds nothing else, no run's journal or new ledger
  // is left, and the archive and the ledger are the mailer's.
  void expectArchivedOnce(int first, int last, const std::string& label) {
    const ArchiveCheck check = checkArchive(read("NETMAIL.MSG"));
    const std::string ledger = read("netmail/MSGDUPE.AKL");
    EXPECT_EQ(check.tornRecords, 0) << label;
    EXPECT_FALSE(check.strayBytes) << label;
    EXPECT_EQ(check.recordsBySender.size(), size_t(last - first + 1)) << label;
    for (int n = first; n <= last; ++n) {
      EXPECT_EQ(check.records(n), 1) << label << " message " << n;
      EXPECT_NE(ledger.find(numberedLedgerLine(n)), std::string::npos)
          << label << " message " << n;
    }
    EXPECT_EQ(entriesOf(file("")),
              (std::vector<std::string>{"NETMAIL.MSG", "netmail"}))
        << label;
    EXPECT_FALSE(exists("netmail/MSGDUPE.AKL.new")) << label;
    EXPECT_EQ(ownerOf("NETMAIL.MSG"), kMailers) << label;
    EXPECT_EQ(ownerOf("netmail/MSGDUPE.AKL"), kMailers) << label;
  }

 private:
  std::string program() const { return dir_.file("bin/arklet"); }

  TempDir dir_;
};

struct Turn {
  const char* name;
  int first;
  int second;
};

const Turn kTurns[] = {
    {"root, then the mailer", kRoot, kMailer},
    {"the mailer, then root", kMailer, kRoot},
};

TEST(MixedUsers, RootAndTheMailerTakeTurnsInEitherOrder) {
  SKIP_UNLESS_ROOT();
  for (const Turn& turn : kTurns) {
    MailersNode node;
    node.writeMessages(1, 3);
    const RunResult first = node.run(turn.first);
    EXPECT_EQ(first.exitStatus, 0) << turn.name << first.stderrBytes;
    node.expectArchivedOnce(1, 3, std::string(turn.name) + ", first run");

    node.writeMessages(4, 6);
    const RunResult second = node.run(turn.second);
    EXPECT_EQ(second.exitStatus, 0) << turn.name << second.stderrBytes;
    node.expectArchivedOnce(1, 6, std::string(turn.name) + ", second run");
  }
}

TEST(MixedUsers, AKilledRunOfEitherIsRepairedByTheOthersNextRun) {
  SKIP_UNLESS_ROOT();
  for (const Turn& turn : kTurns) {
    MailersNode node;
    node.writeMessages(1, 40);
    ASSERT_EQ(node.run(turn.first).exitStatus, 0) << turn.name;
    node.writeMessages(41, 300);

    // Killed once the report shows message 120: its batch of records is in
    // the archive and noted in the journal, and the run cannot have ended,
    // as its report waits for the test to read it.
    int report = -1;
    const pid_t pid = node.start(turn.first, &report);
    ASSERT_GT(pid, 0) << turn.name;
    const bool seen = readUntil(report, "from " + senderOf(120) + ",");
    ::kill(pid, SIGKILL);
    waitFor(pid);
    ::close(report);
    ASSERT_TRUE(seen) << turn.name;
    ASSERT_TRUE(node.exists("NETMAIL.MSG.undo")) << turn.name;
    EXPECT_EQ(node.ownerOf("NETMAIL.MSG.undo"), kMailers) << turn.name;

    const RunResult repair = node.run(turn.second);
    EXPECT_EQ(repair.exitStatus, 0) << turn.name << repair.stderrBytes;
    node.expectArchivedOnce(1, 300, turn.name);
  }
}

TEST(MixedUsers, AJournalIsBelievedFromTheDirectorysOwnerOnlyWithoutSticky) {
  SKIP_UNLESS_ROOT();
  struct Row {
    const char* name;
    uid_t journalOwner;
    mode_t nodeMode;
    bool believed;
  };
  const Row rows[] = {
      {"the mailer's", kMailers.user, 0755, true},
      {"a third user's", 65533, 0755, false},
      {"the mailer's in a sticky directory", kMailers.user, 01777, false},
  };
  for (const Row& row : rows) {
    MailersNode node;
    node.writeMessages(1, 3);
    ASSERT_EQ(::chmod(node.file("").c_str(), row.nodeMode), 0) << row.name;
    const std::string archive = "the mailer's archive\r\n";
    node.write("NETMAIL.MSG", archive);
    // Its one entry ends in a checksum no run wrote: a journal that is
    // believed passes it over.
    node.write("NETMAIL.MSG.undo", "R 1 2 3 4 0 0 00000000\n");
    ASSERT_EQ(::chown(node.file("NETMAIL.MSG").c_str(), kMailer, kMailer), 0);
    ASSERT_EQ(::chown(node.file("NETMAIL.MSG.undo").c_str(), row.journalOwner,
                      row.journalOwner),
              0);

    const RunResult result = node.run(kRoot);
    if (row.believed) {
      EXPECT_EQ(result.exitStatus, 0) << row.name << result.stderrBytes;
      EXPECT_TRUE(node.read("NETMAIL.MSG").starts_with(archive)) << row.name;
      EXPECT_EQ(checkArchive(node.read("NETMAIL.MSG").substr(archive.size()))
                    .recordsBySender.size(),
                3u)
          << row.name;
    } else {
      EXPECT_EQ(result.exitStatus, 1) << row.name;
      EXPECT_TRUE(
          result.stdoutBytes.ends_with(joinedLines(unknownErrorNotice(75))))
          << row.name << "\n"
          << result.stdoutBytes;
      EXPECT_EQ(
          result.stderrBytes,
          "arklet: NETMAIL.MSG.undo: cannot open: owned by another user; run "
          "arklet as its owner, whose stopped run left it, or remove it once "
          "no run of theirs is going\n")
          << row.name;
      EXPECT_EQ(node.read("NETMAIL.MSG"), archive) << row.name;
    }
  }
}

}  // namespace
}  // namespace arklet::testing
