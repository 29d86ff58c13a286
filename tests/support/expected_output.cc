/*
 * Builds the texts that tests compare a run's output and ledger with. Reports are handled as lists
 * of lines without line ends; joinedLines and directReport turn such a list into bytes, and
 * linesOf turns bytes back into a list.
 */
#include "support/expected_output.h"

#ifndef ARKLET_MAINTAINER_NAME
#error "the tests need the build's ARKLET_MAINTAINER_NAME"
#endif
#ifndef ARKLET_MAINTAINER_ADDRESS
#error "the tests need the build's ARKLET_MAINTAINER_ADDRESS"
#endif

namespace arklet::testing {

// Built at program start, so initialisers of globals in other source files must not rely on it.
const std::vector<std::string> kHelpRows = {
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

std::vector<std::string> helpReport() {
  std::vector<std::string> lines{std::string(kBanner)};
  lines.insert(lines.end(), kHelpRows.begin(), kHelpRows.end());
  return lines;
}

std::string joinedLines(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

// The leading CR LF is the empty screen line: one line "A" gives CR LF, "A", CR LF.
std::string directReport(const std::vector<std::string>& lines) {
  return "\r\n" + joinedLines(lines);
}

// Bytes "a", CR LF, CR LF, "b" give "a", "" and "b". Empty input gives no lines, and a final CR LF
// adds no empty one.
std::vector<std::string> linesOf(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t at = 0;
  for (size_t end; (end = bytes.find("\r\n", at)) != std::string::npos;
       at = end + 2) {
    lines.push_back(bytes.substr(at, end - at));
  }
  if (at < bytes.size()) lines.push_back(bytes.substr(at));
  return lines;
}

// The maintainer macros must be string literals, since they are joined to their neighbours at
// compile time.
std::vector<std::string> unknownErrorNotice(int number) {
  return {"",
          "An unknown error has occurred.  Please report this "
          "to " ARKLET_MAINTAINER_NAME ",",
          "at Fidonet address " ARKLET_MAINTAINER_ADDRESS, "",
          "\xFE Runtime error:  " + std::to_string(number)};
}

std::string keyOf(const StoredMessage& message) {
  std::string date = message.dateText;
  // Cuts or pads the copy to exactly 19 bytes: a text of 10 gains 9 NULs. The parts are joined
  // without separators.
  date.resize(19, '\0');
  return message.fromName + message.toName + message.subject + date;
}

}  // namespace arklet::testing
