// The run driver: the spine of every run, from the command line to the
// closing counts, and the one fatal-error exit.
#pragma once

#include <string_view>

#include "host/host.h"
#include "host/run_failure.h"
#include "run/report.h"

namespace arklet {

// The banner: the first report line of every run.
inline constexpr std::string_view kBanner = "\xFE Arklet v1.05\xE1";

// What "arklet --version" writes to standard output, and all it writes.
inline constexpr std::string_view kVersionLine = "arklet 1.05\n";

// The exit status of a completed run that skipped a damaged message.
inline constexpr int kExitDamagedMessage = 65;

// Runs the program on the command-line tail and returns its exit status:
// 0 after the help screen, the version line or a completed run, 65 after a
// completed run that skipped a damaged message, 1 after the fatal-error
// exit or a version line that could not be written.
int runArklet(Host& host, std::string_view commandTail);

// Reports the failure in one or five report lines, names it on standard
// error, closes the report channel and gives the exit status 1. netmailPath
// is the path the report names, "" before it is set.
int fatalErrorExit(Host& host, Report& report, const RunFailure& failure,
                   std::string_view netmailPath);

}  // namespace arklet
