// The command line: one text, the netmail directory path, optionally with
// the switch /D anywhere in it.
#pragma once

#include <string>
#include <string_view>

namespace arklet {

struct CommandLine {
  // The text the reports name the path by: upper case, blanks trimmed, the
  // first "/D" blanked out.
  std::string text;
  // The same bytes with their letter case as typed, for opening files.
  std::string typed;
  // Whether "/D" was found: reports go to standard output.
  bool direct = false;
};

// The command-line tail: the arguments joined with one blank between them.
std::string commandTail(int argc, const char* const* argv);

// Reads the tail: cut at the first CR or NUL, letters a to z in upper case,
// blanks trimmed, and the first "/D" (wherever it stands) replaced by two
// blanks.
CommandLine readCommandLine(std::string_view tail);

// Trims the blanks that took the place of a leading or trailing "/D".
void trimCommandLine(CommandLine& line);

// Whether the command asks for the help screen: "", "?", "/?" or "-?", or
// "--help" or "-h" typed in lower case.
bool isHelpRequest(const CommandLine& line);

// Whether the tail, read and trimmed as a run reads it, is "--version" typed
// in lower case.
bool isVersionRequest(std::string_view tail);

// The text with a backslash after it unless its last byte is one.
std::string withTrailingBackslash(std::string_view text);

// The directory that a path typed in the system's own notation names on
// this host: backslashes become "/".
std::string hostDirectory(std::string_view typedPath);

}  // namespace arklet
