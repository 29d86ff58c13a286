// The command line: the netmail directory path, optionally with the switch
// /D as an argument of its own before or after it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace arklet {

struct CommandLine {
  // The text the reports name the path by: upper case, blanks trimmed, the
  // switch blanked out.
  std::string text;
  // The path as typed, letter case kept, trimmed and with the switch
  // blanked out where text has them: the files are opened by it.
  std::string typed;
  // Whether the switch was given: reports go to standard output.
  bool direct = false;
};

// Reads the arguments as one tail: joined with one blank between them, cut
// at the first CR or NUL (later arguments are left out), letters a to z in
// upper case, blanks trimmed. The first argument that is exactly "/D" or
// "/d" is the switch and stands as two blanks; a "/D" inside an argument,
// or a further one, is text.
CommandLine readCommandLine(const std::vector<std::string>& arguments);

// Whether the command names no directory: nothing but blanks and the
// switch.
bool namesNoDirectory(const CommandLine& line);

// Whether the command asks for the help screen: "?", "/?" or "-?", or
// "--help" or "-h" typed in lower case.
bool isHelpRequest(const CommandLine& line);

// Whether the command is "--version" typed in lower case.
bool isVersionRequest(const CommandLine& line);

// The text with a backslash after it unless its last byte is one.
std::string withTrailingBackslash(std::string_view text);

// The directory that a path typed in the system's own notation names on
// this host: backslashes become "/".
std::string hostDirectory(std::string_view typedPath);

}  // namespace arklet
