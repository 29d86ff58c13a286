#include "run/command_line.h"

#include "textfile/text.h"

namespace arklet {

namespace {

// Removes the blanks at both ends, the ones that took the place of a
// leading or trailing switch among them.
void trimCommandLine(CommandLine& line) {
  const size_t first = line.text.find_first_not_of(' ');
  if (first == std::string::npos) {
    line.text.clear();
    line.typed.clear();
    return;
  }
  const size_t length = line.text.find_last_not_of(' ') - first + 1;
  line.text = line.text.substr(first, length);
  line.typed = line.typed.substr(first, length);
}

}  // namespace

CommandLine readCommandLine(const std::vector<std::string>& arguments) {
  CommandLine line;
  const std::string_view ends("\r\0", 2);
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) line.typed += ' ';
    const std::string& argument = arguments[i];
    const size_t cut = argument.find_first_of(ends);
    const std::string_view kept = std::string_view(argument).substr(0, cut);
    if (!line.direct && (kept == "/D" || kept == "/d")) {
      line.typed += "  ";
      line.direct = true;
    } else {
      line.typed += kept;
    }
    if (cut != std::string::npos) break;
  }
  line.text = upperCase(line.typed);
  trimCommandLine(line);
  return line;
}

bool namesNoDirectory(const CommandLine& line) { return line.text.empty(); }

// The Unix spellings are words of their own, matched as typed: "-H" or
// "--Help" stay paths, as every other text does.
bool isHelpRequest(const CommandLine& line) {
  return line.text == "?" || line.text == "/?" || line.text == "-?" ||
         line.typed == "--help" || line.typed == "-h";
}

bool isVersionRequest(const CommandLine& line) {
  return line.typed == "--version";
}

std::string withTrailingBackslash(std::string_view text) {
  std::string path(text);
  if (path.empty() || path.back() != '\\') path += '\\';
  return path;
}

std::string hostDirectory(std::string_view typedPath) {
  std::string directory = withTrailingBackslash(typedPath);
  for (char& c : directory) {
    if (c == '\\') c = '/';
  }
  return directory;
}

}  // namespace arklet
