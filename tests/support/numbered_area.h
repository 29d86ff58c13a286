// Numbered areas for end-to-end tests of what faults must not cost: messages
// "Sender N" can be told apart in the archive and the ledger, runs started
// in the background can be killed, and an archive is checked record by
// record.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_dir.h"

namespace arklet::testing {

// The From name of message number.
std::string senderOf(int number);

// A message of about 1 to 3 KB with kludges, sent by "Sender N".
std::string numberedMessageBytes(int number);
// The message of number "Sender N" sends to "Sysop" with the subject
// "Message N", with body as its text.
std::string numberedMessageBytes(int number, const std::string& body);

// Writes messages first to last as N.MSG into area (relative to dir).
void writeNumberedMessages(const TempDir& dir, int first, int last,
                           std::string_view area = "netmail");

// The ledger key of message number, followed by its line end.
std::string numberedLedgerLine(int number);

struct ArchiveCheck {
  std::map<std::string, int> recordsBySender;
  int tornRecords = 0;
  bool strayBytes = false;

  // How many whole records message number has.
  int records(int number) const;
};

// Splits an archive into its records and counts them by sender.
ArchiveCheck checkArchive(const std::string& archive);

// Starts the binary in workDir with args (default "/D netmail") without
// waiting for it, with no terminal and standard streams on /dev/null; as
// the user uid when uid is not negative.
pid_t startArklet(const std::string& workDir, int uid = -1,
                  const std::string& program = ARKLET_BINARY,
                  std::vector<std::string> args = {"/D", "netmail"});

// startArklet with standard output on a pipe of one page, whose read end
// goes to *report: a run that writes more report than the page holds while
// nobody reads it waits there, and cannot have ended when the test has
// read a line of its report.
pid_t startArkletReporting(const std::string& workDir, int uid,
                           const std::string& program, int* report);

// Reads report until text has come, or until the end; whether it came.
bool readUntil(int report, std::string_view text);

// Waits for pid: its exit status, or 128 + the signal that ended it.
int waitFor(pid_t pid);

}  // namespace arklet::testing
