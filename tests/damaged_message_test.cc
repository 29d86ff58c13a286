// Whole runs of the binary over an area that holds one damaged message of
// each kind: the message is skipped, reported once on each channel, left
// unrecorded and tried again by the next run, while the messages around it
// are archived and the run ends as usual with status 65.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/expected_output.h"
#include "support/numbered_area.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "testing/stored_message.h"

namespace arklet::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// The user a root run of the tests gives the program, so that a file's
// permissions can refuse it.
constexpr int kNobody = 65534;
constexpr int kDamagedStatus = 65;

std::vector<std::string> savedLines(int number) {
  return {std::string(kSaving), "    from " + senderOf(number) + ", 1:123/" +
                                    std::to_string(number) +
                                    ".0 to Sysop, 2:250/200.0"};
}

std::string damagedLine(const std::string& name) {
  return "\xFE Skipping damaged message " + name;
}

std::string damagedNotice(const std::string& name, const std::string& reason) {
  return "arklet: netmail/" + name + ": damaged message skipped: " + reason +
         "; mend or move it: every run tries it again\n";
}

// The 190-byte header of a message with text, for damage to be done to.
std::string messageBytes(const std::string& text) {
  StoredMessage m;
  m.fromName = "Broken Node";
  m.toName = "Sysop";
  m.subject = "Damaged";
  m.origNet = 250;
  m.destNet = 250;
  m.body = text;
  return storedMessageBytes(m);
}

// The directory the program is run in, and the program: as root, both are
// made the unprivileged user's to reach, and the program is run as that
// user, whom a file's permissions can refuse.
class Area {
 public:
  Area() {
    dir_.mkdir("netmail");
    if (::geteuid() == 0) {
      fs::copy_file(ARKLET_BINARY, program_.file("arklet"));
      ::chmod(program_.path().c_str(), 0755);
      ::chmod(program_.file("arklet").c_str(), 0755);
    }
  }
  const TempDir& dir() const { return dir_; }

  RunResult run() {
    if (::geteuid() != 0) {
      return runArklet({.args = {"/D", "netmail"}, .workDir = dir_.path()});
    }
    ::chmod(dir_.path().c_str(), 0777);
    for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) {
      if (entry.is_directory()) {
        ::chmod(entry.path().c_str(), 0777);
      } else if (::chown(entry.path().c_str(), kNobody, kNobody) != 0) {
        ADD_FAILURE() << "cannot hand over " << entry.path();
      }
    }
    return runProgram(
        program_.file("arklet"),
        {.args = {"/D", "netmail"}, .workDir = dir_.path(), .user = kNobody});
  }

 private:
  TempDir dir_;
  TempDir program_;
};

struct Kind {
  const char* name;
  std::string file;  // as listed in the netmail directory
  std::string reason;
  // Makes the damaged file at path.
  std::function<void(const std::string& path)> make;
  // Where its report line comes among the three messages 1, 2 and 9.
  enum class Place { BeforeAll, AfterTwo, AfterAll } place = Place::AfterTwo;
};

void writeBytes(const std::string& path, const std::string& bytes) {
  writeFileBytes(path, bytes);
}

// Sets the modification time of the file at path to seconds from now.
void setModifiedAhead(const std::string& path, time_t seconds) {
  timespec times[2] = {};
  ASSERT_EQ(::clock_gettime(CLOCK_REALTIME, &times[0]), 0);
  times[0].tv_sec += seconds;
  times[1] = times[0];
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

std::vector<Kind> damagedKinds() {
  const auto bytes = [](std::string content) {
    return [content](const std::string& path) { writeBytes(path, content); };
  };
  const std::string header = messageBytes("");
  StoredMessage longFrom;
  longFrom.fromName = std::string(36, 'F');
  longFrom.body = "Text.\r\0"s;
  StoredMessage longSubject;
  longSubject.fromName = "Jane";
  longSubject.subject = std::string(72, 'S');
  longSubject.body = "Text.\r\0"s;
  return {
      {"empty file", "7.msg", "shorter than its 190-byte header", bytes("")},
      {"truncated header", "7.MSG", "shorter than its 190-byte header",
       bytes(header.substr(0, 189))},
      {"From field without NUL", "7.MSG", "From field without NUL",
       bytes(storedMessageBytes(longFrom))},
      {"subject field without NUL", "7.MSG", "subject field without NUL",
       bytes(storedMessageBytes(longSubject))},
      {"INTL line with a single address", "7.MSG", "malformed INTL line",
       bytes(messageBytes("Hello\r\x01INTL 2:250/200\rBye\r\0"s))},
      {"no text after the header", "7.MSG", "no text after the header",
       bytes(header)},
      {"text beginning with 0x1A", "7.MSG", "no text after the header",
       bytes(messageBytes("\x1AHello\r\0"s))},
      {"larger than 8 MiB", "7.MSG", "more than 8388608 bytes",
       [](const std::string& path) {
         writeBytes(path, messageBytes("Hello\r"));
         ASSERT_EQ(::truncate(path.c_str(), off_t{8} * 1024 * 1024 + 1), 0);
       }},
      {"number above 32767", "40000.MSG", "message number out of range",
       bytes(messageBytes("Hello\r\0"s)), Kind::Place::AfterAll},
      {"number below -32768", "-40000.MSG", "message number out of range",
       bytes(messageBytes("Hello\r\0"s)), Kind::Place::BeforeAll},
      {"number 0", "0.MSG", "message number 0 is never visited",
       bytes(messageBytes("Hello\r\0"s)), Kind::Place::BeforeAll},
      {"negative number", "-7.msg", "negative message number",
       bytes(messageBytes("Hello\r\0"s)), Kind::Place::BeforeAll},
      {"modified in the future", "7.MSG",
       "being written: modified in the future",
       [](const std::string& path) {
         writeBytes(path, messageBytes("Hello\r\0"s));
         setModifiedAhead(path, 3600);
       }},
      {"no permission to read it", "7.MSG", "Permission denied",
       [](const std::string& path) {
         writeBytes(path, messageBytes("Hello\r\0"s));
         ASSERT_EQ(::chmod(path.c_str(), 0), 0);
       }},
  };
}

TEST(DamagedMessage, IsSkippedReportedOnceAndTriedAgainByTheNextRun) {
  if (::geteuid() != 0 && ::access("/", W_OK) == 0) {
    GTEST_SKIP() << "cannot tell permission faults apart here";
  }
  for (const Kind& kind : damagedKinds()) {
    SCOPED_TRACE(kind.name);
    Area area;
    const TempDir& dir = area.dir();
    for (const int n : {1, 2, 9}) {
      dir.write("netmail/" + std::to_string(n) + ".MSG",
                numberedMessageBytes(n));
    }
    const std::string damagedPath = dir.file("netmail/" + kind.file);
    kind.make(damagedPath);
    struct stat before {};
    ASSERT_EQ(::stat(damagedPath.c_str(), &before), 0);

    std::vector<std::string> report = {std::string(kBanner),
                                       std::string(kScanning),
                                       "\xFE 4 message(s) total in NETMAIL\\"};
    const auto add = [&report](const std::vector<std::string>& lines) {
      report.insert(report.end(), lines.begin(), lines.end());
    };
    if (kind.place == Kind::Place::BeforeAll) add({damagedLine(kind.file)});
    add(savedLines(1));
    add(savedLines(2));
    if (kind.place == Kind::Place::AfterTwo) add({damagedLine(kind.file)});
    add(savedLines(9));
    if (kind.place == Kind::Place::AfterAll) add({damagedLine(kind.file)});
    add({"\xFE 3 message(s) saved.", std::string(kComplete)});

    const RunResult first = area.run();
    EXPECT_EQ(first.exitStatus, kDamagedStatus);
    EXPECT_EQ(first.stdoutBytes, directReport(report));
    EXPECT_EQ(first.stderrBytes, damagedNotice(kind.file, kind.reason));
    const std::string ledger =
        numberedLedgerLine(1) + numberedLedgerLine(2) + numberedLedgerLine(9);
    EXPECT_EQ(dir.read("netmail/MSGDUPE.AKL"), ledger);
    const ArchiveCheck check = checkArchive(dir.read("NETMAIL.MSG"));
    EXPECT_EQ(check.tornRecords, 0);
    EXPECT_FALSE(check.strayBytes);
    EXPECT_EQ(check.recordsBySender.size(), 3u);
    for (const int n : {1, 2, 9}) EXPECT_EQ(check.records(n), 1) << n;
    // Left where it is, as it was.
    struct stat after {};
    ASSERT_EQ(::stat(damagedPath.c_str(), &after), 0);
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(after.st_ino, before.st_ino);

    // Nothing new to save: the damaged message is all the run reports.
    const std::string archive = dir.read("NETMAIL.MSG");
    const RunResult second = area.run();
    EXPECT_EQ(second.exitStatus, kDamagedStatus);
    EXPECT_EQ(second.stdoutBytes,
              directReport({std::string(kBanner), std::string(kScanning),
                            "\xFE 4 message(s) total in NETMAIL\\",
                            damagedLine(kind.file), std::string(kComplete)}));
    EXPECT_EQ(second.stderrBytes, damagedNotice(kind.file, kind.reason));
    EXPECT_EQ(dir.read("netmail/MSGDUPE.AKL"), ledger);
    EXPECT_EQ(dir.read("NETMAIL.MSG"), archive);
  }
}

// The text is looked at only for a message to archive: one that is in the
// ledger or from an excluded sender is settled by its header alone, as a
// message with no text after its header or modified in the future may be.
TEST(DamagedMessage, TextOfAMessageNotArchivedIsNotLookedAt) {
  TempDir dir;
  dir.mkdir("netmail");
  StoredMessage notice;
  notice.fromName = "ARCmail";
  notice.toName = "Sysop";
  notice.subject = "Bundle";
  writeFileBytes(dir.file("netmail/1.MSG"), storedMessageBytes(notice));
  StoredMessage known = notice;
  known.fromName = "Jane";
  known.body = "Archived long ago.\r\0"s;
  writeFileBytes(dir.file("netmail/2.MSG"), storedMessageBytes(known));
  setModifiedAhead(dir.file("netmail/1.MSG"), 3600);
  setModifiedAhead(dir.file("netmail/2.MSG"), 3600);
  dir.write("netmail/MSGDUPE.AKL", keyOf(known) + "\r\n");
  dir.write("EXCLUDE.AKL", "ARCmail\r\n");
  const RunResult result = runDirect(dir, {"/D", "netmail"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.stdoutBytes,
            directReport({std::string(kBanner), std::string(kScanning),
                          "\xFE 2 message(s) total in NETMAIL\\",
                          "\xFE Skipping message from ARCmail to Sysop",
                          std::string(kComplete)}));
  EXPECT_EQ(result.stderrBytes, "");
  EXPECT_EQ(dir.read("netmail/MSGDUPE.AKL"),
            keyOf(notice) + "\r\n" + keyOf(known) + "\r\n");
}

// A damaged message has no key to record; the keys of messages gone since
// keep their place after the area's own.
TEST(DamagedMessage, LeavesTheKeysOfMessagesGoneSinceInPlace) {
  TempDir dir;
  writeNumberedMessages(dir, 1, 3);
  StoredMessage longTo;
  longTo.toName = std::string(36, 'T');
  writeFileBytes(dir.file("netmail/4.MSG"), storedMessageBytes(longTo));
  dir.write("netmail/5.MSG", "short");
  // Keys of messages gone since.
  std::string stale;
  for (size_t i = 0, loaded = 0; loaded < 32700; ++i) {
    const std::string key =
        "Key of a message gone since, number " + std::to_string(i);
    stale += key + "\r\n";
    loaded += key.size() + 1;  // as the ledger holds it, with its mark
  }
  dir.write("netmail/MSGDUPE.AKL", stale);
  const RunResult result = runDirect(dir, {"/D", "netmail"});
  EXPECT_EQ(result.exitStatus, kDamagedStatus) << result.stderrBytes;
  EXPECT_EQ(result.stderrBytes,
            damagedNotice("4.MSG", "To field without NUL") +
                damagedNotice("5.MSG", "shorter than its 190-byte header"));
  EXPECT_EQ(dir.read("netmail/MSGDUPE.AKL"), numberedLedgerLine(1) +
                                                 numberedLedgerLine(2) +
                                                 numberedLedgerLine(3) + stale);
  const ArchiveCheck check = checkArchive(dir.read("NETMAIL.MSG"));
  for (int n = 1; n <= 3; ++n) EXPECT_EQ(check.records(n), 1) << n;
}

}  // namespace
}  // namespace arklet::testing
