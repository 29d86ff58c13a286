// Reads arbitrary bytes as the arguments of a command line, split at their
// NUL bytes as argv strings are, and checks what a run takes from them: the
// report text and the typed text stay alike but for letter case, the switch
// is found exactly when an argument of its own is "/D" or "/d", no blank is
// left at either end, and the path texts built from them keep their shape.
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

// What a command line is expected to give, worked out on the joined tail.
struct Expected {
  std::string typed;
  bool direct = false;
};

// The arguments joined with one blank and cut at the first CR or NUL; the
// first argument that still begins inside the cut tail and shows there as
// exactly "/D" or "/d" is blanked out; then the blanks at both ends go.
Expected expectedLine(const std::vector<std::string>& arguments) {
  std::string tail;
  std::vector<size_t> starts;
  for (const std::string& argument : arguments) {
    if (!starts.empty()) tail += ' ';
    starts.push_back(tail.size());
    tail += argument;
  }
  tail = tail.substr(0, tail.find_first_of(std::string_view("\r\0", 2)));
  Expected expected;
  for (size_t i = 0; i < arguments.size() && starts[i] <= tail.size(); ++i) {
    const std::string_view shown =
        std::string_view(tail).substr(starts[i], arguments[i].size());
    if (shown == "/D" || shown == "/d") {
      tail.replace(starts[i], 2, "  ");
      expected.direct = true;
      break;
    }
  }
  expected.typed = std::string(trimmed(tail));
  return expected;
}

std::string listed(const std::vector<std::string>& arguments) {
  std::string text = "{";
  for (const std::string& argument : arguments) {
    if (text.size() > 1) text += ", ";
    text += asLiteral(argument);
  }
  return text + "}";
}

void checkTexts(const CommandLine& line, const std::string& arguments) {
  const auto what = [&] {
    return arguments + " gives " + asLiteral(line.typed);
  };
  FUZZ_REQUIRE(line.text.size() == line.typed.size(),
               what() + ": text and typed differ in length");
  FUZZ_REQUIRE(line.text == upperCase(line.typed),
               what() + ": text " + asLiteral(line.text) +
                   " is not the typed text in upper case");
  FUZZ_REQUIRE(line.typed.find_first_of(std::string_view("\r\0", 2)) ==
                   std::string::npos,
               what() + ": a CR or NUL is left in the text");
  FUZZ_REQUIRE(line.text.empty() ||
                   (line.text.front() != ' ' && line.text.back() != ' '),
               what() + ": a blank is left at an end");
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
  FUZZ_REQUIRE(arklet::namesNoDirectory(line) == line.text.empty(),
               "namesNoDirectory is wrong for " + asLiteral(line.typed));
  const bool help = line.text == "?" || line.text == "/?" ||
                    line.text == "-?" || line.typed == "--help" ||
                    line.typed == "-h";
  FUZZ_REQUIRE(arklet::isHelpRequest(line) == help,
               "isHelpRequest is wrong for " + asLiteral(line.typed));
}

void fuzzOneInput(std::string_view input) {
  std::vector<std::string> arguments;
  if (!input.empty()) {
    size_t start = 0;
    for (;;) {
      const size_t nul = input.find('\0', start);
      arguments.emplace_back(input.substr(start, nul - start));
      if (nul == std::string_view::npos) break;
      start = nul + 1;
    }
  }
  const std::string shown = listed(arguments);
  const CommandLine line = arklet::readCommandLine(arguments);
  checkTexts(line, shown);
  const Expected expected = expectedLine(arguments);
  FUZZ_REQUIRE(line.direct == expected.direct,
               "direct is " + std::string(line.direct ? "set" : "clear") +
                   " for " + shown);
  FUZZ_REQUIRE(line.typed == expected.typed,
               shown + " gives the typed text " + asLiteral(line.typed) +
                   ", not " + asLiteral(expected.typed));
  checkPathTexts(line);
  FUZZ_REQUIRE(arklet::isVersionRequest(line) == (line.typed == "--version"),
               "isVersionRequest is wrong for " + shown);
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
