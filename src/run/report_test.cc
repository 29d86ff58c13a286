/*
 * Checks which bytes a Report sends to the console device and to standard output, for different
 * terminals, modes and failures. TerminalHost stands in for the system: it answers the terminal
 * questions from a Terminal, collects what is written to either output and returns a chosen errno
 * on request. Most tests walk a table of cases and build a new host and report for each row, so no
 * state carries over. A failure is switched on only after the setup, so that it meets the write
 * under test.
 */
#include "run/report.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "host/run_failure.h"
#include "run/run_driver.h"
#include "support/faulty_host.h"

namespace arklet {
namespace {

// What the terminal around the program looks like.
struct Terminal {
  bool controlling = true;  // a controlling terminal can be opened
  bool outputIsTerminal = true;
  bool outputIsConsole = true;
  bool utf8 = true;
};

// Records the bytes sent to the console device and to standard output, and
// fails them on request.
class TerminalHost : public testing::FaultyHost {
 public:
  explicit TerminalHost(Terminal terminal) : terminal_(terminal) {}

  bool standardOutputIsTerminal() override {
    return terminal_.outputIsTerminal;
  }
  bool standardOutputIsConsole() override { return terminal_.outputIsConsole; }
  bool terminalIsUtf8() override { return terminal_.utf8; }
  bool openConsole() noexcept override {
    // Without a controlling terminal this returns false, which sends ConsoleDevice lines to
    // standard output.
    consoleOpen_ = terminal_.controlling;
    return consoleOpen_;
  }
  void closeConsole() noexcept override { consoleOpen_ = false; }
  int writeConsole(std::string_view bytes) noexcept override {
    // Counted before any error is returned, so a test can tell a write that failed from one never
    // tried.
    ++consoleWrites_;
    // A console line written before the open or after the close fails here instead of being
    // recorded.
    if (!consoleOpen_) return EBADF;
    if (consoleError_ != 0) return consoleError_;
    console_.append(bytes);
    return 0;
  }
  int writeStandardOutput(std::string_view bytes) noexcept override {
    ++outputWrites_;
    // A failed write leaves nothing in output_; there are no partial writes.
    if (outputError_ != 0) return outputError_;
    output_.append(bytes);
    return 0;
  }

  void failConsole(int err) { consoleError_ = err; }
  void failOutput(int err) { outputError_ = err; }

  const std::string& console() const { return console_; }
  const std::string& output() const { return output_; }
  bool consoleOpen() const { return consoleOpen_; }
  int consoleWrites() const { return consoleWrites_; }
  int outputWrites() const { return outputWrites_; }

 private:
  Terminal terminal_;
  bool consoleOpen_ = false;
  int consoleError_ = 0;
  int outputError_ = 0;
  int consoleWrites_ = 0;
  int outputWrites_ = 0;
  std::string console_;
  std::string output_;
};

constexpr std::string_view kShowCursor = "\x1b[?25h";
// A From name can carry an end-of-text byte and an escape sequence.
constexpr std::string_view kNameLine = "\xFE Name\x1A\x1B[2J";

// The start of a run as the driver makes it, then one more line.
void reportRunStart(Report& report, ReportMode mode) {
  // Gives every expected output below its leading line end, whatever the mode.
  report.screenLine("");
  report.showCursor();
  report.setMode(mode);
  report.openReportChannel();
  report.reportLine(kBanner);
  report.reportLine(kNameLine);
  report.close();
}

// The last two fields are the exact bytes each output must have received once the report is
// closed.
struct ReportCase {
  const char* name;
  Terminal terminal;
  ReportMode mode;
  std::string console;
  std::string output;
};

TEST(ReportLines, LinesGoWhereTheModeAndTerminalSay) {
  const std::string bannerUtf8 = "\u25A0 Arklet v1.05\u00DF\r\n";
  // On the console device the \x1A byte vanishes, while the escape byte turns into a visible arrow
  // and so cannot start a sequence.
  const std::string nameDropped = "\u25A0 Name\u2190[2J\r\n";
  // On standard output that is a terminal, the \x1A byte is shown as an arrow too.
  const std::string nameShown = "\u25A0 Name\u2192\u2190[2J\r\n";
  // Output that is no terminal gets the bytes as they are, control bytes included.
  const std::string bannerRaw = std::string(kBanner) + "\r\n";
  const std::string nameRaw = std::string(kNameLine) + "\r\n";
  const std::string cursor(kShowCursor);
  // The values stand for controlling, outputIsTerminal, outputIsConsole and utf8, in that order.
  const Terminal console{true, true, true, true};
  const Terminal redirected{true, false, false, true};
  // Standard output is a terminal but not the controlling one, so it gets the cursor sequence and
  // also a line end for each line the console shows.
  const Terminal otherTerminal{true, true, false, true};
  const Terminal noTerminal{false, false, false, true};
  const Terminal noTerminalButOutput{false, true, false, true};
  const Terminal consoleNotUtf8{true, true, true, false};
  // With output redirected behind the console, standard output ends as three line ends: one from
  // the empty screen line and one for each of the two report lines. Where the output is the
  // console itself, those last two are left out, as they would show as blank rows. Without UTF-8,
  // bytes that would become arrows come out as question marks.
  const std::vector<ReportCase> cases = {
      {"console device, output is the console", console,
       ReportMode::ConsoleDevice, bannerUtf8 + nameDropped, "\r\n" + cursor},
      {"console device, output redirected", redirected,
       ReportMode::ConsoleDevice, bannerUtf8 + nameDropped, "\r\n\r\n\r\n"},
      {"direct, output is the console", console, ReportMode::Direct, "",
       "\r\n" + cursor + bannerUtf8 + nameShown},
      {"direct, output redirected", redirected, ReportMode::Direct, "",
       "\r\n" + bannerRaw + nameRaw},
      {"console device, output another terminal", otherTerminal,
       ReportMode::ConsoleDevice, bannerUtf8 + nameDropped,
       "\r\n" + cursor + "\r\n\r\n"},
      {"console device, no terminal", noTerminal, ReportMode::ConsoleDevice, "",
       "\r\n" + bannerRaw + nameRaw},
      {"console device, no controlling terminal, output a terminal",
       noTerminalButOutput, ReportMode::ConsoleDevice, "",
       "\r\n" + cursor + bannerUtf8 + nameShown},
      {"console device, console not UTF-8", consoleNotUtf8,
       ReportMode::ConsoleDevice, bannerRaw + "\xFE Name?[2J\r\n",
       "\r\n" + cursor},
      {"direct, output a terminal not UTF-8", consoleNotUtf8,
       ReportMode::Direct, "",
       "\r\n" + cursor + bannerRaw + "\xFE Name??[2J\r\n"},
  };
  for (const ReportCase& row : cases) {
    TerminalHost host(row.terminal);
    Report report(host);
    reportRunStart(report, row.mode);
    EXPECT_EQ(host.console(), row.console) << row.name;
    EXPECT_EQ(host.output(), row.output) << row.name;
    EXPECT_FALSE(host.consoleOpen()) << row.name;
  }
}

// consoleFails chooses which of the two outputs returns err; the other keeps working.
struct FailureCase {
  const char* name;
  Terminal terminal;
  ReportMode mode;
  bool consoleFails;
  int err;
  int16_t number;
  // What the diagnostic names as the failed output.
  std::string output;
};

TEST(ReportLines, FailedWriteRaisesItsErrorNumber) {
  const Terminal redirected{true, false, false, true};
  const Terminal console{true, true, true, true};
  // In the last row the console takes the line and the line end for standard output then fails, so
  // the failure must name standard output, not the console.
  const std::vector<FailureCase> cases = {
      {"broken pipe, direct", redirected, ReportMode::Direct, false, EPIPE,
       error::kDeviceIoError, "standard output"},
      {"full disk, direct", redirected, ReportMode::Direct, false, ENOSPC,
       error::kDiskFull, "standard output"},
      {"console gone", console, ReportMode::ConsoleDevice, true, EIO,
       error::kDeviceIoError, "/dev/tty"},
      {"full disk behind the console line", redirected,
       ReportMode::ConsoleDevice, false, ENOSPC, error::kDiskFull,
       "standard output"},
  };
  for (const FailureCase& row : cases) {
    TerminalHost host(row.terminal);
    Report report(host);
    report.setMode(row.mode);
    report.openReportChannel();
    // Set after openReportChannel, so the report has already settled where its lines go.
    if (row.consoleFails) {
      host.failConsole(row.err);
    } else {
      host.failOutput(row.err);
    }
    try {
      report.reportLine("\xFE Complete.");
      ADD_FAILURE() << row.name << ": no failure raised";
    } catch (const RunFailure& failure) {
      EXPECT_EQ(failure.number(), row.number) << row.name;
      EXPECT_EQ(failure.file(), row.output) << row.name;
    }
  }
}

TEST(ReportLines, ScreenLineAndCursorFailuresAreRaised) {
  // The default Terminal has a terminal as output; with a redirected one showCursor would write
  // nothing and could not fail.
  TerminalHost host(Terminal{});
  Report report(host);
  host.failOutput(EPIPE);
  try {
    report.screenLine("");
    ADD_FAILURE() << "screenLine raised nothing";
  } catch (const RunFailure& failure) {
    EXPECT_EQ(failure.number(), error::kDeviceIoError);
  }
  // Replaces the first error. A failure raised by screenLine does not silence the report, so the
  // cursor write is still tried.
  host.failOutput(ENOSPC);
  try {
    report.showCursor();
    ADD_FAILURE() << "showCursor raised nothing";
  } catch (const RunFailure& failure) {
    EXPECT_EQ(failure.number(), error::kDiskFull);
  }
}

TEST(ReportLines, QuietLinesStopAfterTheFirstFailure) {
  for (const ReportMode mode :
       {ReportMode::Direct, ReportMode::ConsoleDevice}) {
    TerminalHost host(Terminal{true, false, false, true});
    Report report(host);
    report.setMode(mode);
    report.openReportChannel();
    // Goes through, which shows that quiet lines are written until a failure occurs.
    report.reportLineQuietly("one");
    if (mode == ReportMode::Direct) {
      host.failOutput(EPIPE);
    } else {
      host.failConsole(EIO);
    }
    const int consoleBefore = host.consoleWrites();
    const int outputBefore = host.outputWrites();
    report.reportLineQuietly("two");
    report.reportLineQuietly("three");
    report.reportLineQuietly("four");
    // Only "two" reaches the host. In ConsoleDevice mode its console write fails first, so the
    // line end for standard output is not tried either, and the sum grows by one in both modes.
    EXPECT_EQ(host.consoleWrites() + host.outputWrites(),
              consoleBefore + outputBefore + 1)
        << int(mode);
    // In ConsoleDevice mode standard output holds just the line end of "one" and the console holds
    // the line itself, hence the leading line end in the joined text.
    EXPECT_EQ(host.output() + host.console(),
              mode == ReportMode::Direct ? "one\r\n" : "\r\none\r\n")
        << int(mode);
  }
}

// Held lines leave together, before whatever follows them, and a write that
// fails later is still a failure of the run.
TEST(ReportLines, HeldLinesLeaveTogetherInOrder) {
  struct Row {
    const char* name;
    Terminal terminal;
    ReportMode mode;
    std::string console;  // what the console device shows in the end
    int heldWrites;       // writes to standard output while the lines are held
  };
  const Terminal redirected{true, false, false, true};
  const Terminal cron{false, false, false, false};
  const Terminal terminal{true, true, true, true};
  // Only the last row writes while holding: holdLines does nothing for a terminal, so "one" and
  // "two" each make a write at once.
  const std::vector<Row> rows = {
      {"redirected, direct", redirected, ReportMode::Direct, "", 0},
      {"redirected behind the console", redirected, ReportMode::ConsoleDevice,
       "one\r\ntwo\r\n", 0},
      {"no controlling terminal", cron, ReportMode::ConsoleDevice, "", 0},
      {"terminal: every line at once", terminal, ReportMode::Direct, "", 2},
  };
  for (const Row& row : rows) {
    TerminalHost host(row.terminal);
    Report report(host);
    report.setMode(row.mode);
    report.openReportChannel();
    report.holdLines();
    const int before = host.outputWrites();
    report.reportLine("one");
    report.reportLine("two");
    EXPECT_EQ(host.outputWrites() - before, row.heldWrites) << row.name;
    // Checked before the quiet line below, which the console would show as well.
    EXPECT_EQ(host.console(), row.console) << row.name;
    // Ends the holding: the two held lines go out in one write, then this one follows.
    report.reportLineQuietly("failure");
    // Where the console showed the text, standard output gets three bare line ends: two that were
    // held and one from the quiet line.
    const std::string lines =
        row.console.empty() ? "one\r\ntwo\r\nfailure\r\n" : "\r\n\r\n\r\n";
    if (row.terminal.outputIsTerminal) {
      EXPECT_EQ(host.output().size(), lines.size()) << row.name;
    } else {
      EXPECT_EQ(host.output(), lines) << row.name;
    }
  }

  TerminalHost host(redirected);
  Report report(host);
  report.setMode(ReportMode::Direct);
  report.holdLines();
  // Succeeds, as the line only joins those held.
  report.reportLine("held");
  // Set after the line was accepted, so the full disk can first show at the flush.
  host.failOutput(ENOSPC);
  try {
    report.flush();
    ADD_FAILURE() << "a failed write of held lines raised nothing";
  } catch (const RunFailure& failure) {
    EXPECT_EQ(failure.number(), error::kDiskFull);
    EXPECT_EQ(failure.file(), "standard output");
  }
}

}  // namespace
}  // namespace arklet
