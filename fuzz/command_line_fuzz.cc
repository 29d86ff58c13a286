// Reads arbitrary bytes as the command-line tail and checks what a run takes
// from it: the report text and the typed text stay alike but for letter
// case, the switch is found exactly when the tail holds it, no blank is left
// at either end, and the path texts built from them keep their shape.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "run/command_line.h"
#include "textfile/text.h"

namespace {

using arklet::CommandLine;
using arklet::upperCase;
using arklet::fuzz::escaped;

std::string asLiteral(std::string_view bytes) {
  return "\"" + escaped(bytes) + "\"";
}

// The text between the first and the last byte that is not a blank.
std::string_view trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The typed text a tail gives: cut at its first CR or NUL, trimmed, the
// first "/D" in any letter case blanked out, trimmed again.
std::string expectedTyped(std::string_view cut) {
  std::string typed(trimmed(cut));
  const size_t sw = upperCase(typed).find("/D");
  if (sw != std::string::npos) typed.replace(sw, 2, "  ");
  return std::string(trimmed(typed));
}

void checkTexts(const CommandLine& line, const std::string& after) {
  const auto what = [&] { return after + " of " + asLiteral(line.typed); };
  FUZZ_REQUIRE(line.text.size() == line.typed.size(),
               what() + ": text and typed differ in length");
  FUZZ_REQUIRE(line.text == upperCase(line.typed),
               what() + ": text " + asLiteral(line.text) +
                   " is not the typed text in upper case");
  FUZZ_REQUIRE(line.typed.find_first_of(std::string_view("\r\0", 2)) ==
                   std::string::npos,
               what() + ": a CR or NUL is left in the text");
}

void checkPathTexts(const CommandLine& line) {
  const std::string path = arklet::withTrailingBackslash(line.text);
  const bool hasBackslash = !line.text.empty() && line.text.back() == '\\';
  FUZZ_REQUIRE(path.starts_with(line.text) && path.back() == '\\' &&
                   path.size() == line.text.size() + (hasBackslash ? 0 : 1),
               "withTrailingBackslash(" + asLiteral(line.text) + ") gives " +
                   asLiteral(path));
  const std::string directory = arklet::hostDirectory(line.typed);
  FUZZ_REQUIRE(
      directory.size() == arklet::withTrailingBackslash(line.typed).size() &&
          directory.back() == '/' && directory.find('\\') == std::string::npos,
      "hostDirectory(" + asLiteral(line.typed) + ") gives " +
          asLiteral(directory));
  const bool help = line.text.empty() || line.text == "?" ||
                    line.text == "/?" || line.text == "-?" ||
                    line.typed == "--help" || line.typed == "-h";
  FUZZ_REQUIRE(arklet::isHelpRequest(line) == help,
               "isHelpRequest is wrong for " + asLiteral(line.typed));
}

// The arguments the tail would be typed as: argv strings hold no NUL, so
// the tail is split at its NUL bytes.
void checkCommandTail(std::string_view tail) {
  std::vector<std::string> arguments{"arklet"};
  size_t start = 0;
  for (;;) {
    const size_t nul = tail.find('\0', start);
    arguments.emplace_back(tail.substr(start, nul - start));
    if (nul == std::string_view::npos) break;
    start = nul + 1;
  }
  std::vector<const char*> argv;
  std::string joined;
  for (const std::string& argument : arguments) {
    argv.push_back(argument.c_str());
    if (argv.size() > 2) joined += ' ';
    if (argv.size() > 1) joined += argument;
  }
  const std::string got = arklet::commandTail(int(argv.size()), argv.data());
  FUZZ_REQUIRE(got == joined, "commandTail gives " + asLiteral(got) +
                                  " for the arguments " + asLiteral(joined));
}

void fuzzOneInput(std::string_view tail) {
  const std::string_view cut =
      tail.substr(0, tail.find_first_of(std::string_view("\r\0", 2)));
  CommandLine line = arklet::readCommandLine(tail);
  checkTexts(line, "readCommandLine");
  const bool typedSwitch = upperCase(cut).find("/D") != std::string::npos;
  FUZZ_REQUIRE(line.direct == typedSwitch,
               "direct is " + std::string(line.direct ? "set" : "clear") +
                   " for the tail " + asLiteral(tail));

  arklet::trimCommandLine(line);
  checkTexts(line, "trimCommandLine");
  FUZZ_REQUIRE(line.text.empty() ||
                   (line.text.front() != ' ' && line.text.back() != ' '),
               "a blank is left at an end of " + asLiteral(line.text));
  FUZZ_REQUIRE(line.typed == expectedTyped(cut),
               "the tail " + asLiteral(tail) + " gives the typed text " +
                   asLiteral(line.typed) + ", not " +
                   asLiteral(expectedTyped(cut)));
  CommandLine again = line;
  arklet::trimCommandLine(again);
  FUZZ_REQUIRE(again.text == line.text && again.typed == line.typed,
               "trimming " + asLiteral(line.text) + " again changes it");

  checkPathTexts(line);
  FUZZ_REQUIRE(arklet::isVersionRequest(tail) == (line.typed == "--version"),
               "isVersionRequest is wrong for " + asLiteral(tail));
  checkCommandTail(tail);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    fuzzOneInput(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const std::exception& e) {
    // Reading the command line fails in no way of its own.
    arklet::fuzz::finding(std::string("unexpected exception: ") + e.what());
  }
  return 0;
}
