/*
 * Builds messages whose sender, subject and origin node all follow from one number, and reads an
 * archive back by that sender, so that a lost, doubled or torn record can be traced to its
 * message. The ledger line is put together from the same pieces, so the two must change together.
 * The other half forks the program into a session of its own and returns at once. The caller
 * passes the pid to waitFor, and owns the read end of a report pipe, which readUntil consumes.
 */
#include "support/numbered_area.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <utility>

#include "testing/stored_message.h"

namespace arklet::testing {

namespace {
constexpr std::string_view kStartLine = "\x03\x03\x03\x03\r\n";
constexpr std::string_view kEndLine = "\x04\x04\x04\x04\r\n";
// One date serves all messages, since numberedLedgerLine has to repeat it exactly.
constexpr std::string_view kDate = "01 Jan 94  12:00:00";
}  // namespace

std::string senderOf(int number) { return "Sender " + std::to_string(number); }

std::string numberedMessageBytes(int number) {
  // The addresses repeat the net and node numbers that the overload below puts in the header.
  std::string body = "\x01INTL 2:250/200 1:123/" + std::to_string(number) +
                     "\r\x01MSGID: 1:123/" + std::to_string(number) +
                     " 0000abcd\r";
  // Gives 10 to 34 lines, so neighbours differ in length: message 7 has 17 lines, message 30 has
  // 15.
  for (int line = 0; line < 10 + number % 25; ++line) {
    body += "Line " + std::to_string(line) +
            " of a message that is long enough to be wrapped once or twice "
            "when it is copied into the archive by the writer.\r";
  }
  body += '\0';
  return numberedMessageBytes(number, body);
}

std::string numberedMessageBytes(int number, const std::string& body) {
  // The origin node holds 16 bits: 65537 becomes node 1 there, while the name and subject keep the
  // full number.
  return storedMessageBytes({.fromName = senderOf(number),
                             .toName = "Sysop",
                             .subject = "Message " + std::to_string(number),
                             .dateText = std::string(kDate),
                             .destNode = 200,
                             .origNode = uint16_t(number),
                             .origNet = 123,
                             .destNet = 250,
                             .body = body});
}

void writeNumberedMessages(const TempDir& dir, int first, int last,
                           std::string_view area) {
  for (int n = first; n <= last; ++n) {
    dir.write(std::string(area) + "/" + std::to_string(n) + ".MSG",
              numberedMessageBytes(n));
  }
}

std::string numberedLedgerLine(int number) {
  // The fields join without separators: number 7 gives "Sender 7SysopMessage 701 Jan 94  12:00:00"
  // and the line end.
  return senderOf(number) + "Sysop" + "Message " + std::to_string(number) +
         std::string(kDate) + "\r\n";
}

int ArchiveCheck::records(int number) const {
  const auto found = recordsBySender.find(senderOf(number));
  return found == recordsBySender.end() ? 0 : found->second;
}

ArchiveCheck checkArchive(const std::string& archive) {
  ArchiveCheck check;
  size_t at = 0;
  while (at < archive.size()) {
    // Each pass begins where a record should. Other bytes there end the check, with the counts so
    // far kept.
    if (archive.compare(at, kStartLine.size(), kStartLine) != 0) {
      check.strayBytes = true;
      return check;
    }
    const size_t end = archive.find(kEndLine, at);
    const size_t nextStart = archive.find(kStartLine, at + kStartLine.size());
    // A record is torn when its end line is missing or another start line comes first. Counting
    // resumes at that next start, so a whole record written after a torn one still counts.
    if (end == std::string::npos ||
        (nextStart != std::string::npos && nextStart < end)) {
      ++check.tornRecords;
      if (nextStart == std::string::npos) return check;
      at = nextStart;
      continue;
    }
    const size_t from = archive.find("\r\nFrom: ", at);
    const size_t comma = archive.find(',', from);
    // A failed find gives npos, which is never below end, so a whole record without a From line or
    // comma is passed over uncounted.
    if (from < end && comma < end) {
      // 8 is the length of "\r\nFrom: ". With from at 0 and the comma at 16, the name is the 8
      // characters "Sender 7".
      ++check.recordsBySender[archive.substr(from + 8, comma - from - 8)];
    }
    at = end + kEndLine.size();
  }
  return check;
}

namespace {

// Starts program in workDir with args as the user uid (when not negative),
// standard output on output and the other standard streams on /dev/null.
pid_t startWithOutput(const std::string& workDir, int uid,
                      const std::string& program, std::vector<std::string> args,
                      int output) {
  std::vector<char*> argv;
  std::string name = "arklet";
  argv.push_back(name.data());
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  // Each failure in the child has its own exit status, which waitFor hands to the test: 126 for
  // the directory, 125 for the user, 127 for the exec.
  if (pid == 0) {
    ::setsid();
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(output < 0 ? null : output, 1);
    ::dup2(null, 2);
    if (::chdir(workDir.c_str()) != 0) ::_exit(126);
    // Groups go first: once setuid has given up root, they could no longer be changed.
    if (uid >= 0 && (::setgroups(0, nullptr) != 0 ||
                     ::setgid(gid_t(uid)) != 0 || ::setuid(uid_t(uid)) != 0)) {
      ::_exit(125);
    }
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  return pid;
}

}  // namespace

pid_t startArklet(const std::string& workDir, int uid,
                  const std::string& program, std::vector<std::string> args) {
  return startWithOutput(workDir, uid, program, std::move(args), -1);
}

pid_t startArkletReporting(const std::string& workDir, int uid,
                           const std::string& program, int* report) {
  int ends[2];
  // Close-on-exec keeps both pipe ends out of the program, which holds just the copy dup2 makes as
  // its standard output.
  if (::pipe2(ends, O_CLOEXEC) != 0) return -1;
  ::fcntl(ends[1], F_SETPIPE_SZ, 4096);
  // The parent then drops its write end, or readUntil would never see the end of the report.
  const pid_t pid =
      startWithOutput(workDir, uid, program, {"/D", "netmail"}, ends[1]);
  ::close(ends[1]);
  *report = ends[0];
  return pid;
}

bool readUntil(int report, std::string_view text) {
  std::string seen;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(report, buffer, sizeof buffer);
    if (n <= 0) return false;
    // Text may be split over two reads, so all bytes are kept. Those read past it are lost to a
    // later call.
    seen.append(buffer, size_t(n));
    if (seen.find(text) != std::string::npos) return true;
  }
}

int waitFor(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A run killed by SIGKILL, signal 9, gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

}  // namespace arklet::testing
