// The run driver: the spine of every run, from the command line to the
// closing counts, and the one fatal-error exit.
#pragma once

#include <chrono>
#include <span>
#include <string_view>

#include "host/host.h"
#include "host/run_failure.h"
#include "run/report.h"

namespace arklet {

// The banner: the first report line of every run.
inline constexpr std::string_view kBanner = "\xFE Arklet v1.05\xE1";

// What "arklet --version" writes to standard output, and all it writes.
inline constexpr std::string_view kVersionLine = "arklet 1.05\n";

// How long a run waits for another that holds its directories before it
// gives up: a run that hangs or was stopped must not hold every later run
// from cron back for ever.
inline constexpr std::chrono::seconds kLockWait{60};

// The exit status of a command line that names no directory (EX_USAGE),
// and what it says on standard error besides the help screen.
inline constexpr int kUsageError = 64;
inline constexpr std::string_view kNoDirectoryNotice =
    "arklet: no netmail directory named on the command line; give it, for "
    "example: arklet /D /var/spool/fido/netmail\n";

// The exit status of a completed run that skipped a damaged message
// (EX_DATAERR).
inline constexpr int kExitDamagedMessage = 65;

// The exit status of a run that a signal stopped is this plus the signal's
// number, as a shell shows a program that the signal ended.
inline constexpr int kExitStoppedBase = 128;

// Runs the program on the arguments after the program name, as argv holds
// them, and returns its exit status: 0 after the help screen asked for, the
// version line or a completed run; kExitDamagedMessage after a completed run
// that skipped a damaged message; kUsageError after the help screen for a
// command line that names no directory; kExitStoppedBase plus the signal's
// number after a run that the host was asked to stop; 1 after the
// fatal-error exit, a version line that could not be written or memory too
// short to begin.
// lockWait bounds the wait for the run's directories.
int runArklet(Host& host, std::span<const char* const> arguments,
              std::chrono::milliseconds lockWait = kLockWait);

// Reports the failure in one or five report lines, names it on standard
// error, closes the report channel and gives the exit status 1. netmailPath
// is the path the report names, "" before it is set.
int fatalErrorExit(Host& host, Report& report, const RunFailure& failure,
                   std::string_view netmailPath);

}  // namespace arklet
