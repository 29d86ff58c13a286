// Where the report goes and how it shows: the binary run under a
// pseudo-terminal in both report modes, with standard output redirected or
// on the terminal itself, in a UTF-8 and in a plain locale.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "support/expected_output.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "testing/stored_message.h"

namespace arklet::testing {
namespace {

using Terminal = RunOptions::Terminal;
using namespace std::string_literals;

// The terminal output is expected to hold this sequence once when standard output is the terminal,
// and never when it is redirected. The control-byte test below counts ESC bytes on that basis.
constexpr std::string_view kShowCursor = "\x1B[?25h";
// The tests compare a row's locale text with this one to decide which form of the report to
// expect, so a row that names a UTF-8 locale must use this constant. Any other text is expected to
// show byte for byte.
constexpr std::string_view kUtf8Locale = "LC_ALL=C.UTF-8";
constexpr std::string_view kPlainLocale = "LC_ALL=C";

// Gives count CR LF pairs and nothing else. This is what redirected standard output gets while the
// report itself goes to the console device.
std::string lineEnds(size_t count) {
  std::string bytes;
  for (size_t i = 0; i < count; ++i) bytes += "\r\n";
  return bytes;
}

// How a report line of ListMarks, "ß" and ASCII shows on the terminal: in a
// UTF-8 locale as the code-page-437 characters, otherwise byte for byte.
std::string shown(std::string_view line, bool utf8) {
  std::string out;
  for (const char c : line) {
    // Both sides are plain char, so the match holds whether char is signed or not. Bytes other
    // than 0xFE and 0xE1 pass through as they are, which lets a line already hold UTF-8 glyphs, as
    // those of the control-byte rows do, as long as these contain neither byte.
    if (utf8 && c == '\xFE') {
      out += "\xE2\x96\xA0";  // U+25A0 black square
    } else if (utf8 && c == '\xE1') {
      out += "\xC3\x9F";  // U+00DF sharp s
    } else {
      out += c;
    }
  }
  return out;
}

// Keeps the number and order of the lines, so the result pairs with the raw lines one to one.
std::vector<std::string> shownLines(const std::vector<std::string>& lines,
                                    bool utf8) {
  std::vector<std::string> out;
  for (const std::string& line : lines) out.push_back(shown(line, utf8));
  return out;
}

struct Outputs {
  std::string stdoutBytes;
  std::string terminalBytes;
};

// What the two outputs receive for a run whose report is rawLines (as
// standard output gets them) and shownLines (as the terminal shows them),
// the empty screen line at the start included.
Outputs expectedOutputs(const std::vector<std::string>& rawLines,
                        const std::vector<std::string>& shownLines, bool direct,
                        Terminal terminal) {
  // Inside this function shownLines is the parameter, which hides the function of the same name.
  // The mode matters in the redirected case alone; the other two cases give the same outputs
  // whether direct is set or not.
  switch (terminal) {
    case Terminal::None:
      return {directReport(rawLines), ""};
    case Terminal::PtyStdoutRedirected:
      if (direct) return {directReport(rawLines), ""};
      // Standard output still gets one line end for each report line and one for the empty line at
      // the start. The seven-line report of oneMessageReport therefore leaves eight CR LF pairs,
      // 16 bytes, there, while its text goes to the terminal.
      return {lineEnds(rawLines.size() + 1), joinedLines(shownLines)};
    case Terminal::PtyStdoutIsTerminal:
      // The order is part of the expectation: the empty line comes first, then the cursor
      // sequence, then the report.
      return {"", "\r\n" + std::string(kShowCursor) + joinedLines(shownLines)};
  }
  return {};
}

// A row has no field for the mode, because the test derives it from the first argument. A row that
// wants direct mode must therefore put the switch first.
struct HelpRow {
  const char* name;
  std::vector<std::string> args;
  Terminal terminal;
  // An empty value means that the row adds no locale setting to the run's options.
  std::string_view locale;
  // 64 when the arguments name no directory, 0 when they ask for help.
  int exitStatus;
};

// Each row checks exit status, both outputs and standard error together. For "/D" alone with
// redirection, direct is true, so the whole help text is expected on standard output and nothing
// on the terminal, with status 64 and the line about the missing directory on standard error.
TEST(ReportModes, HelpScreenShowsWhereTheModeSendsIt) {
  const std::vector<HelpRow> rows = {
      {"console, redirected, UTF-8, no argument",
       {},
       Terminal::PtyStdoutRedirected,
       kUtf8Locale,
       64},
      {"console, redirected, plain locale",
       {"?"},
       Terminal::PtyStdoutRedirected,
       kPlainLocale,
       0},
      {"console, redirected, no locale set",
       {"-?"},
       Terminal::PtyStdoutRedirected,
       "",
       0},
      {"direct, redirected, switch alone",
       {"/D"},
       Terminal::PtyStdoutRedirected,
       kUtf8Locale,
       64},
      {"direct, redirected, question mark",
       {"/D", "?"},
       Terminal::PtyStdoutRedirected,
       kUtf8Locale,
       0},
      {"console, redirected, double-dash help",
       {"--help"},
       Terminal::PtyStdoutRedirected,
       kUtf8Locale,
       0},
      {"direct, redirected, dash h",
       {"/d", "-h"},
       Terminal::PtyStdoutRedirected,
       kUtf8Locale,
       0},
      {"console, on the terminal, UTF-8",
       {"/?"},
       Terminal::PtyStdoutIsTerminal,
       kUtf8Locale,
       0},
      {"direct, on the terminal, UTF-8, switch alone",
       {"/d"},
       Terminal::PtyStdoutIsTerminal,
       kUtf8Locale,
       64},
      {"console, on the terminal, plain locale, no argument",
       {},
       Terminal::PtyStdoutIsTerminal,
       kPlainLocale,
       64},
  };
  for (const HelpRow& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir cwd;
    RunOptions options{.args = row.args, .workDir = cwd.path()};
    options.terminal = row.terminal;
    // An empty text is left out, as it would not be a NAME=value setting. Such a row also differs
    // from kUtf8Locale below, so it expects the plain bytes.
    if (!row.locale.empty()) options.env.emplace_back(row.locale);
    const RunResult result = runArklet(options);

    // The emptiness test must come first, since args[0] does not exist in the rows without
    // arguments.
    const bool direct =
        !row.args.empty() && (row.args[0] == "/D" || row.args[0] == "/d");
    const std::vector<std::string> lines = helpReport();
    const Outputs expected =
        expectedOutputs(lines, shownLines(lines, row.locale == kUtf8Locale),
                        direct, row.terminal);
    EXPECT_EQ(result.exitStatus, row.exitStatus);
    EXPECT_EQ(result.stdoutBytes, expected.stdoutBytes);
    EXPECT_EQ(result.terminalBytes, expected.terminalBytes);
    // Status 64 adds its line on standard error without taking the help text off the other
    // outputs. A run that asks for help must leave standard error empty.
    EXPECT_EQ(result.stderrBytes, row.exitStatus == 64 ? kNoDirectoryLine : "");
  }
}

// The one message, 1.MSG, of the netmail directory "mail".
StoredMessage oneMessage(std::string fromName) {
  // No date is set here, so the "Post:" line that oneMessageRecord expects rests on what
  // StoredMessage or storedMessageBytes supplies. A change of that date must be made there as
  // well.
  StoredMessage message;
  message.fromName = std::move(fromName);
  message.toName = "Sysop";
  message.subject = "Hello";
  message.origNet = 250;
  message.origNode = 1;
  message.destNet = 250;
  message.destNode = 2;
  // The s suffix keeps the NUL at the end, making 11 bytes: nine of text, the CR and the NUL. A
  // plain literal would be cut at the NUL when converted to a string.
  message.body = "Hi there.\r\0"s;
  return message;
}

std::vector<std::string> oneMessageReport(std::string_view fromText) {
  // These are raw lines, with 0xFE as the mark. Callers pass them through shownLines for the
  // terminal. The directory given as "mail" is expected in capitals with a backslash after it.
  return {std::string(kBanner),
          "\xFE Scanning netmail message area.",
          "\xFE 1 message(s) total in MAIL\\",
          "\xFE Saving message:",
          "    from " + std::string(fromText) + ", 250/1.0 to Sysop, 250/2.0",
          "\xFE 1 message(s) saved.",
          "\xFE Complete."};
}

std::string oneMessageRecord(std::string_view fromName) {
  // The name goes in exactly as the message stores it, control bytes included, so callers pass the
  // stored name and not the form the report shows.
  return crlfLines({"\x03\x03\x03\x03", "Post: 01 Jan 94  12:00:00",
                    "From: " + std::string(fromName) + ", 250/1.0",
                    "To:   Sysop, 250/2.0", "Subj: Hello", "Stat:", "",
                    "Hi there.", "", "\x04\x04\x04\x04"});
}

// Unlike HelpRow, the mode is a field here, and it picks both the arguments of the run and the
// outputs expected from it.
struct ModeRow {
  const char* name;
  bool direct;
  Terminal terminal;
};

TEST(ReportModes, RunReportFollowsTheFourModeCombinations) {
  const std::vector<ModeRow> rows = {
      {"console device, stdout redirected", false,
       Terminal::PtyStdoutRedirected},
      {"console device, stdout is the console", false,
       Terminal::PtyStdoutIsTerminal},
      {"direct, stdout is the console", true, Terminal::PtyStdoutIsTerminal},
      {"direct, stdout redirected", true, Terminal::PtyStdoutRedirected},
  };
  for (const ModeRow& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir cwd;
    cwd.mkdir("mail");
    writeFileBytes(cwd.file("mail/1.MSG"),
                   storedMessageBytes(oneMessage("Alice")));
    RunOptions options{.workDir = cwd.path()};
    // The switch stands before the directory here and after it in the later tests, so both orders
    // are exercised.
    options.args = row.direct ? std::vector<std::string>{"/D", "mail"}
                              : std::vector<std::string>{"mail"};
    options.terminal = row.terminal;
    options.env = {std::string(kUtf8Locale)};
    const RunResult result = runArklet(options);

    const std::vector<std::string> lines = oneMessageReport("Alice");
    // Every row runs in the UTF-8 locale, hence the fixed true.
    const Outputs expected = expectedOutputs(lines, shownLines(lines, true),
                                             row.direct, row.terminal);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.stdoutBytes, expected.stdoutBytes);
    EXPECT_EQ(result.terminalBytes, expected.terminalBytes);
    EXPECT_EQ(result.stderrBytes, "");
    // The record does not depend on where the report goes.
    EXPECT_EQ(cwd.read("NETMAIL.MSG"), oneMessageRecord("Alice"));
  }
}

struct ControlByteRow {
  const char* name;
  // The bytes stored in the message, which the archive record must keep unchanged.
  std::string fromName;
  bool direct;
  Terminal terminal;
  std::string_view locale;
  // The From name as the report's output receives it.
  std::string fromShown;
};

// Bytes taken from a message never reach the terminal as themselves: 0x1A
// is dropped on the console device, other control bytes show as glyphs or
// "?". Redirected standard output gets them unchanged.
TEST(ReportModes, ControlBytesFromAMessageNeverReachTheTerminal) {
  // The literal is split because a hex escape takes in every hex digit that follows: "\x1Adie"
  // would read the "d" as part of the escape. The arrow glyph in the rows below is split from
  // "die" for the same reason.
  const std::string endOfText = "Ed\x1A"s + "die";
  // On a terminal that received it raw, ESC [ 2 J would erase the screen. The rows expect a glyph
  // or "?" in place of the ESC, with the harmless rest "[2JEvil" left as text.
  const std::string clearScreen = "\x1B[2JEvil";
  const std::string lineBreak = "Line\r\nBreak";
  const std::vector<ControlByteRow> rows = {
      {"0x1A, console, UTF-8", endOfText, false, Terminal::PtyStdoutRedirected,
       kUtf8Locale, "Eddie"},
      {"0x1A, console, plain locale", endOfText, false,
       Terminal::PtyStdoutRedirected, kPlainLocale, "Eddie"},
      {"0x1A, console on the terminal", endOfText, false,
       Terminal::PtyStdoutIsTerminal, kUtf8Locale, "Eddie"},
      {"0x1A, direct, redirected", endOfText, true,
       Terminal::PtyStdoutRedirected, kUtf8Locale, endOfText},
      {"0x1A, direct on the terminal, UTF-8", endOfText, true,
       Terminal::PtyStdoutIsTerminal, kUtf8Locale,
       "Ed\xE2\x86\x92"  // U+2192, the glyph of 0x1A
       "die"},
      {"ESC, console, UTF-8", clearScreen, false, Terminal::PtyStdoutRedirected,
       kUtf8Locale,
       "\xE2\x86\x90"  // U+2190, the glyph of 0x1B
       "[2JEvil"},
      {"ESC, console, plain locale", clearScreen, false,
       Terminal::PtyStdoutRedirected, kPlainLocale, "?[2JEvil"},
      {"ESC, direct on the terminal, plain locale", clearScreen, true,
       Terminal::PtyStdoutIsTerminal, kPlainLocale, "?[2JEvil"},
      {"ESC, direct, redirected", clearScreen, true,
       Terminal::PtyStdoutRedirected, kUtf8Locale, clearScreen},
      {"CR LF, console, UTF-8", lineBreak, false, Terminal::PtyStdoutRedirected,
       kUtf8Locale,
       "Line\xE2\x99\xAA\xE2\x97\x99"  // U+266A and U+25D9
       "Break"},
      {"CR LF, console, plain locale", lineBreak, false,
       Terminal::PtyStdoutRedirected, kPlainLocale, "Line??Break"},
      {"CR LF, direct, redirected", lineBreak, true,
       Terminal::PtyStdoutRedirected, kPlainLocale, lineBreak},
  };
  for (const ControlByteRow& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir cwd;
    cwd.mkdir("mail");
    writeFileBytes(cwd.file("mail/1.MSG"),
                   storedMessageBytes(oneMessage(row.fromName)));
    RunOptions options{.workDir = cwd.path()};
    options.args = row.direct ? std::vector<std::string>{"mail", "/D"}
                              : std::vector<std::string>{"mail"};
    options.terminal = row.terminal;
    options.env = {std::string(row.locale)};
    const RunResult result = runArklet(options);

    // One list serves as raw and as shown lines. In the redirected console rows only the number of
    // raw lines counts, and in the redirected direct rows fromShown is the stored name itself. The
    // glyphs hold neither 0xFE nor 0xE1, so shownLines leaves them alone.
    const std::vector<std::string> lines = oneMessageReport(row.fromShown);
    const Outputs expected =
        expectedOutputs(lines, shownLines(lines, row.locale == kUtf8Locale),
                        row.direct, row.terminal);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.stdoutBytes, expected.stdoutBytes);
    EXPECT_EQ(result.terminalBytes, expected.terminalBytes);
    // This and the ESC count do not depend on fromShown, so a mistaken expected text in a row
    // could not hide a raw control byte.
    EXPECT_EQ(result.terminalBytes.find('\x1A'), std::string::npos);
    const size_t escapes = std::count(result.terminalBytes.begin(),
                                      result.terminalBytes.end(), '\x1B');
    EXPECT_EQ(escapes, row.terminal == Terminal::PtyStdoutIsTerminal ? 1u : 0u)
        << "only the cursor sequence may hold ESC";
    EXPECT_EQ(cwd.read("NETMAIL.MSG"), oneMessageRecord(row.fromName));

    // Whatever bytes the key holds, the next run finds it in the ledger.
    options.args = {"mail", "/D"};
    // With no terminal the report is expected whole on standard output, whichever mode the row
    // used. The run shares the first run's directory and so finds the ledger and archive it left.
    options.terminal = Terminal::None;
    const RunResult again = runArklet(options);
    EXPECT_EQ(again.exitStatus, 0);
    // The report still counts one message in the area but has no "Saving message:" or "saved"
    // line, since nothing new is archived.
    EXPECT_EQ(
        again.stdoutBytes,
        "\r\n" +
            crlfLines({kBanner, "\xFE Scanning netmail message area.",
                       "\xFE 1 message(s) total in MAIL\\", "\xFE Complete."}));
    // A message archived twice would show here as a second record after the first.
    EXPECT_EQ(cwd.read("NETMAIL.MSG"), oneMessageRecord(row.fromName));
  }
}

TEST(ReportModes, WithoutATerminalConsoleLinesGoToStandardOutput) {
  for (const bool direct : {false, true}) {
    SCOPED_TRACE(direct ? "direct" : "console device");
    TempDir cwd;
    cwd.mkdir("mail");
    writeFileBytes(cwd.file("mail/1.MSG"),
                   storedMessageBytes(oneMessage("Alice")));
    // The terminal option stays at its default here, whereas the other tests set it for each run.
    RunOptions options{.workDir = cwd.path()};
    options.args = direct ? std::vector<std::string>{"mail", "/d"}
                          : std::vector<std::string>{"mail"};
    options.env = {std::string(kUtf8Locale)};
    const RunResult result = runArklet(options);
    const std::vector<std::string> lines = oneMessageReport("Alice");
    EXPECT_EQ(result.exitStatus, 0);
    // Both modes must give the same bytes. The lines are the raw ones even in a UTF-8 locale: the
    // mark stays the single byte 0xFE and is not turned into U+25A0.
    EXPECT_EQ(result.stdoutBytes, directReport(lines));
  }
}

}  // namespace
}  // namespace arklet::testing
