#include "run/command_line.h"

#include "textfile/text.h"

namespace arklet {

std::string commandTail(int argc, const char* const* argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  return tail;
}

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

CommandLine readCommandLine(std::string_view tail) {
  CommandLine line;
  line.typed = std::string(
      tail.substr(0, tail.find_first_of(std::string_view("\r\0", 2))));
  line.text = upperCase(line.typed);
  trimCommandLine(line);
  const size_t sw = line.text.find("/D");
  if (sw != std::string::npos) {
    line.text.replace(sw, 2, "  ");
    line.typed.replace(sw, 2, "  ");
    line.direct = true;
  }
  return line;
}

// The Unix spellings are words of their own, matched as typed: "-H" or
// "--Help" stay paths, as every other text does.
bool isHelpRequest(const CommandLine& line) {
  return line.text.empty() || line.text == "?" || line.text == "/?" ||
         line.text == "-?" || line.typed == "--help" || line.typed == "-h";
}

bool isVersionRequest(std::string_view tail) {
  CommandLine line = readCommandLine(tail);
  trimCommandLine(line);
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
