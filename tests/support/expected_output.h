// What the tests expect a run to write, stated independently of the code
// that writes it: the report's fixed lines, the help screen, the
// unknown-error notice and the ledger key of a message.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "testing/stored_message.h"

namespace arklet::testing {

// The first report line of every run.
inline constexpr std::string_view kBanner = "\xFE Arklet v1.05\xE1";
// The report line before the area is scanned.
inline constexpr std::string_view kScanning =
    "\xFE Scanning netmail message area.";
// The report line before the addresses of each message archived.
inline constexpr std::string_view kSaving = "\xFE Saving message:";
// The last report line of a completed run.
inline constexpr std::string_view kComplete = "\xFE Complete.";
// Standard error of a command line that names no directory.
inline constexpr std::string_view kNoDirectoryLine =
    "arklet: no netmail directory named on the command line; give it, for "
    "example: arklet /D /var/spool/fido/netmail\n";

// The eighteen rows that follow the banner on the help screen.
extern const std::vector<std::string> kHelpRows;

// The help screen's report lines: the banner, then kHelpRows.
std::vector<std::string> helpReport();

// Each of lines followed by CR LF, joined.
std::string joinedLines(const std::vector<std::string>& lines);

// What standard output receives when every report line goes there (direct
// mode, or no terminal): the empty screen line, then each line.
std::string directReport(const std::vector<std::string>& lines);

// The CR LF lines of bytes, a last line without CR LF included.
std::vector<std::string> linesOf(const std::string& bytes);

// The five report lines of the unknown-error notice for error number, with
// the maintainer this build names.
std::vector<std::string> unknownErrorNotice(int number);

// The ledger key of message: its names and subject as they stand (the
// caller gives them without blanks to trim or NUL inside) and the 19 bytes
// its date field holds.
std::string keyOf(const StoredMessage& message);

}  // namespace arklet::testing
