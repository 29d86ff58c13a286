#include "run/run_driver.h"

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "area/message_area.h"
#include "host/remedy.h"
#include "lists/exclude_list.h"
#include "lists/saved_ledger.h"
#include "message/message_header.h"
#include "run/command_line.h"
#include "run/message_disposition.h"
#include "run/pending_output.h"
#include "run/run_context.h"
#include "run/run_scratch.h"
#include "textfile/text_reader.h"

#ifndef ARKLET_MAINTAINER_NAME
#define ARKLET_MAINTAINER_NAME "the Arklet maintainers"
#endif
#ifndef ARKLET_MAINTAINER_ADDRESS
#define ARKLET_MAINTAINER_ADDRESS "0:0/0.0"
#endif

namespace arklet {

namespace {

constexpr std::array<std::string_view, 18> kHelpScreen = {
    "",
    "Saves messages ONCE in your Fido *.MSG style netmail directory to",
    "text file NETMAIL.MSG in current directory.  MSGDUPE.AKL in your mail",
    "directory (auto-generated) keeps track of messages already saved.",
    "",
    "Run before importing and after exporting netmail to and from your",
    "messagebase.",
    "",
    "   Syntax   ARKLET <MailDirPath>",
    "   Example  ARKLET C:\\FD\\MAIL",
    "",
    "Create/edit text file EXCLUDE.AKL in current directory to exclude",
    "certain 'From:' names (eg. 'ARCmail') from being saved.  One name",
    "per line.  Case is not important.",
    "",
    "Use the /D switch if you are redirecting the output of ARKLET,",
    "or to force direct screen writes.",
    "",
};

// The bytes of the help screen's lines, each with its line end.
constexpr size_t kHelpScreenBytes = [] {
  size_t bytes = 0;
  for (std::string_view row : kHelpScreen) bytes += row.size() + 2;
  return bytes;
}();

// The last report line of a run that signal stopped.
std::string stoppedLine(int signal) {
  return "\xFE Stopped by signal " + std::to_string(signal) + ".";
}

// The part of the run that works on the netmail directory. Its lists live
// here, so that a failure closes the ledger on its way to the exit. Returns
// the exit status of the completed run.
int runMessageArea(Host& host, Report& report, DirectorySearch& search,
                   const std::string& netmailPath, const std::string& directory,
                   std::chrono::milliseconds lockWait) {
  // Runs over one netmail directory take turns, so that the second finds
  // the first one's messages in the ledger instead of archiving them again;
  // so do runs that share a current directory, where the archive, its
  // journal and the exclude list lie.
  // A netmail directory that is not there is named as such, before any
  // file in it is looked for.
  const FileStatus netmail = host.directoryStatus(directory);
  const std::unique_ptr<DirectoryLock> lock =
      host.lockDirectories({directory, ""}, lockWait);
  // A stop asked for before the lock was had, or while the run waited for
  // it, ends the run before any file is touched.
  if (const int signal = host.stopRequested(); signal != 0) {
    report.reportLine(stoppedLine(signal));
    return kExitStoppedBase + signal;
  }
  RunCounters counters;
  RunScratch scratch;
  SavedLedger ledger(host, directory);
  ledger.load();
  ArchiveJournal journal(host, netmail);
  ledger.addArchivedKeys(journal.recover());
  PendingOutput pending(report, ledger, journal);
  // The one guard of a failed run: the records held go out if they can and
  // what came before the first that did not stay is handed on, the
  // records are made durable, then a ledger that names them takes the old
  // one's place, and only then does the journal forget them. When the
  // records cannot be made durable, or the ledger cannot be kept, the old
  // ledger stays and the keys stay in the journal for the next run. After a
  // completed close() there is no ledger left to keep.
  struct FailureGuard {
    PendingOutput& pending;
    SavedLedger& ledger;
    ArchiveJournal& journal;
    ~FailureGuard() {
      pending.settleQuietly();
      if (journal.syncArchiveQuietly() && ledger.keepAfterFailure()) {
        journal.clear();
      }
    }
  } failureGuard{pending, ledger, journal};
  ledger.openOutput();
  ExcludeList excludeList;
  excludeList.load(host);
  report.reportLine("\xFE Scanning netmail message area.");
  MessageArea area(search, directory);
  area.scan();
  counters.totalFound = area.totalFound();
  // The signal that stopped the run, looked at before each message and
  // after the last: the message at hand is finished, and the visit passes
  // over the rest without opening them, for the next run.
  int stopSignal = 0;
  const auto stopped = [&host, &stopSignal] {
    if (stopSignal == 0) stopSignal = host.stopRequested();
    return stopSignal != 0;
  };
  if (counters.totalFound > 0) {
    report.reportLine("\xFE " + numberText(counters.totalFound) +
                      " message(s) total in " + netmailPath);
    RunContext run{host, pending, ledger, excludeList, counters, scratch};
    // Report lines and records are held and leave together, a batch at a
    // time, unless someone watches the report as it is made.
    report.holdLines();
    pending.holdRecords();
    area.visitMessages(
        [&run, &stopped](const std::string& path) {
          if (!stopped()) processMessage(run, path);
        },
        [&run, &stopped](const DamagedMessage& damage) {
          if (!stopped()) skipDamagedMessage(run, damage);
        });
    pending.writeOut();
  } else {
    report.reportLine("\xFE Netmail directory is empty.");
  }
  // The end lines say that the run is done, so they wait until it is: the
  // records durable, the new ledger durable in the old one's place and the
  // journal, whose keys the ledger now holds, cleared. A failure on the way
  // ends the report with the error instead. A kill after the ledger's
  // replacement loses nothing: the next run finds every key in the ledger.
  // A run stopped by a signal leaves the messages it did not visit the
  // keys they had; a signal after this point waits for the next run.
  const bool stop = stopped();
  journal.syncArchive();
  ledger.close();
  journal.clear();
  if (counters.savedCount > 0) {
    report.reportLine("\xFE " + numberText(counters.savedCount) +
                      " message(s) saved.");
  }
  report.reportLine(stop ? stoppedLine(stopSignal) : "\xFE Complete.");
  report.flush();
  if (stop) return kExitStoppedBase + stopSignal;
  return counters.damagedSkipped ? kExitDamagedMessage : 0;
}

// Memory kept back from the start of a run for its way out when memory runs
// short: the first allocation that fails frees it and fails the run, so
// that the failure itself, the report lines of the exit and the ledger kept
// on the way find the memory they need. The new handler that frees it takes
// no argument, so the reserve is found where it can see it.
void* reservedMemory = nullptr;  // NOLINT(*-avoid-non-const-global-variables)

class MemoryReserve {
 public:
  // malloc, not a new that cannot throw: that one throws inside, and with
  // no memory for the exception that ends the program.
  MemoryReserve() : previous_(std::set_new_handler(&release)) {
    reservedMemory = std::malloc(kSize);
  }
  ~MemoryReserve() {
    std::set_new_handler(previous_);
    std::free(reservedMemory);
    reservedMemory = nullptr;
  }
  MemoryReserve(const MemoryReserve&) = delete;
  MemoryReserve& operator=(const MemoryReserve&) = delete;
  // False when not even the reserve could be had: the run cannot begin.
  static bool held() { return reservedMemory != nullptr; }

 private:
  static constexpr size_t kSize = size_t{64} * 1024;

  static void release() {
    std::set_new_handler(nullptr);
    if (reservedMemory == nullptr) return;
    std::free(reservedMemory);
    reservedMemory = nullptr;
    throw std::bad_alloc();
  }

  std::new_handler previous_;
};

}  // namespace

int fatalErrorExit(Host& host, Report& report, const RunFailure& failure,
                   std::string_view netmailPath) {
  std::string message;
  if (failure.number() == error::kOutOfStringSpace) {
    message = "Out of string space - MSGDUPE.AKL or EXCLUDE.AKL *way* too big!";
  } else if (failure.number() == error::kPathNotFound) {
    message = "Netmail *.MSG path " + std::string(netmailPath) + " not found";
  }
  if (!message.empty()) {
    report.reportLineQuietly("\xFE Error: " + message);
  } else {
    const std::string sign = failure.number() < 0 ? "-" : " ";
    const int magnitude =
        failure.number() < 0 ? -int(failure.number()) : int(failure.number());
    report.reportLineQuietly("");
    report.reportLineQuietly(
        std::string("An unknown error has occurred.  Please report this to ") +
        ARKLET_MAINTAINER_NAME + ",");
    report.reportLineQuietly(std::string("at Fidonet address ") +
                             ARKLET_MAINTAINER_ADDRESS);
    report.reportLineQuietly("");
    report.reportLineQuietly("\xFE Runtime error: " + sign +
                             std::to_string(magnitude));
  }
  host.writeStandardError(failure.diagnostic() + "\n");
  report.close();
  return 1;
}

namespace {

// The line of a run that could not begin for want of memory; written in
// pieces, so that it takes no memory of its own.
void writeOutOfMemory(Host& host) {
  host.writeStandardError("arklet: out of memory; ");
  host.writeStandardError(remedy::kOutOfMemory);
  host.writeStandardError("\n");
}

// The host that the new handler of a program still reading its command
// line writes to.
Host* startingHost = nullptr;  // NOLINT(*-avoid-non-const-global-variables)

// The new handler while the command line is read: nothing has been shown
// or touched, and with no memory left even the exception that would end
// the run cannot be made. Ends the program with the out-of-memory line and
// status 1.
[[noreturn]] void endForWantOfMemory() {
  writeOutOfMemory(*startingHost);
  std::_Exit(1);
}

// Reads the command line under endForWantOfMemory.
CommandLine readArguments(Host& host, std::span<const char* const> arguments) {
  startingHost = &host;
  const std::new_handler previous = std::set_new_handler(&endForWantOfMemory);
  CommandLine command = readCommandLine(
      std::vector<std::string>(arguments.begin(), arguments.end()));
  std::set_new_handler(previous);
  startingHost = nullptr;
  return command;
}

}  // namespace

int runArklet(Host& host, std::span<const char* const> arguments,
              std::chrono::milliseconds lockWait) {
  const CommandLine command = readArguments(host, arguments);
  // A version request is no run: it shows no empty line, no banner and
  // opens no terminal, so that a script can read the line it asked for.
  if (isVersionRequest(command)) {
    const int err = host.writeStandardOutput(kVersionLine);
    if (err == 0) return 0;
    host.writeStandardError(
        "arklet: standard output: cannot write the version: " +
        std::string(std::strerror(err)) + "\n");
    return 1;
  }
  // A run over a directory takes its reserve before it shows or touches
  // anything; the help screen, which neither reads nor writes a file, needs
  // none.
  std::optional<MemoryReserve> reserve;
  if (!namesNoDirectory(command) && !isHelpRequest(command)) {
    reserve.emplace();
    if (!MemoryReserve::held()) {
      // Nothing has been shown or touched, and nothing could be.
      writeOutOfMemory(host);
      return 1;
    }
  }
  Report report(host);
  std::string netmailPath;
  int status = 0;
  try {
    DirectorySearch search(host);
    report.screenLine("");
    report.showCursor();
    report.setMode(command.direct ? ReportMode::Direct
                                  : ReportMode::ConsoleDevice);
    report.openReportChannel();
    report.reportLine(kBanner);
    if (namesNoDirectory(command) || isHelpRequest(command)) {
      // Redirected, the screen leaves in one write.
      report.holdLines(kHelpScreenBytes);
      for (std::string_view row : kHelpScreen) report.reportLine(row);
      report.flush();
      report.close();
      if (!namesNoDirectory(command)) return 0;
      // The help may go into a log nobody reads: a script whose directory
      // variable was empty learns it where cron mails it from.
      host.writeStandardError(kNoDirectoryNotice);
      return kUsageError;
    }
    netmailPath = withTrailingBackslash(command.text);
    status = runMessageArea(host, report, search, netmailPath,
                            hostDirectory(command.typed), lockWait);
  } catch (const RunFailure& failure) {
    return fatalErrorExit(host, report, failure, netmailPath);
  } catch (const std::bad_alloc&) {
    // Everything the run held is freed on the way here, so the exit has
    // the memory it needs.
    return fatalErrorExit(host, report,
                          RunFailure(error::kOutOfMemory, "out of memory", "",
                                     "", remedy::outOfMemory()),
                          netmailPath);
  }
  report.close();
  return status;
}

}  // namespace arklet
