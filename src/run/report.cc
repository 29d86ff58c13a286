/*
 * Sends report lines to the console device when the mode asks for it and the device is open, and
 * otherwise to standard output. The private writers hand back an errno; the public calls raise it
 * through reportFailed, while the quiet ones remember it in broken_ and write no more. Held output
 * gathers in held_ and leaves in one write at a flush, at the first quiet line or at close. The
 * channel has to be opened before the first line meant for the console, as consoleOpen_ starts
 * false.
 */
#include "run/report.h"

#include "host/errno_map.h"
#include "textfile/text.h"

namespace arklet {

namespace {

constexpr std::string_view kShowCursor = "\x1b[?25h";
constexpr const char* kStandardOutput = "standard output";
constexpr const char* kConsole = "/dev/tty";

[[noreturn]] void reportFailed(int err, const char* where) {
  throwSystemFailure(err, FileOperation::Transfer, "cannot write the report",
                     where);
}

}  // namespace

Report::Report(Host& host)
    : host_(host),
      outputIsTerminal_(host.standardOutputIsTerminal()),
      outputIsConsole_(host.standardOutputIsConsole()),
      charset_(outputIsTerminal_ && host.terminalIsUtf8() ? Charset::Utf8
                                                          : Charset::Other) {}

int Report::writeScreen(std::string_view text) noexcept {
  // Only a terminal gets converted text; a file or pipe receives the bytes unchanged.
  std::string bytes = outputIsTerminal_ ? displayText(text, charset_, false)
                                        : std::string(text);
  bytes += kLineEnd;
  return host_.writeStandardOutput(bytes);
}

int Report::flushQuietly() noexcept {
  if (held_.empty()) return 0;
  const int err = host_.writeStandardOutput(held_);
  // Emptied even after a failed write, so a later flush or close does not send the same lines
  // again.
  held_.clear();
  return err;
}

void Report::holdLines(size_t room) {
  if (outputIsTerminal_) return;
  held_.reserve(room);
  holding_ = true;
}

bool Report::holdsEveryLine() const {
  // With the console open in ConsoleDevice mode, lines show at once and only their line ends are
  // held.
  return holding_ && (mode_ == ReportMode::Direct || !consoleOpen_);
}

void Report::flush() {
  if (const int err = flushQuietly()) reportFailed(err, kStandardOutput);
}

void Report::screenLine(std::string_view text) {
  if (const int err = writeScreen(text)) reportFailed(err, kStandardOutput);
}

void Report::showCursor() {
  if (!outputIsTerminal_) return;
  if (const int err = host_.writeStandardOutput(kShowCursor)) {
    reportFailed(err, kStandardOutput);
  }
}

void Report::openReportChannel() { consoleOpen_ = host_.openConsole(); }

int Report::writeConsoleLine(std::string_view text) noexcept {
  const Charset charset =
      host_.terminalIsUtf8() ? Charset::Utf8 : Charset::Other;
  std::string bytes = displayText(text, charset, true);
  bytes += kLineEnd;
  return host_.writeConsole(bytes);
}

Report::WriteError Report::writeReportLine(std::string_view text) noexcept {
  if (mode_ == ReportMode::Direct || !consoleOpen_) {
    return {writeScreen(text), kStandardOutput};
  }
  if (const int err = writeConsoleLine(text)) return {err, kConsole};
  // The screen output's line end: on the terminal the console line has
  // already moved the cursor to the next row, so nothing is written there.
  if (outputIsConsole_) return {};
  return {host_.writeStandardOutput(kLineEnd), kStandardOutput};
}

void Report::reportLine(std::string_view text) {
  if (holding_) {
    // Standard output, no terminal while lines are held, waits; the
    // console device shows the line now.
    if (mode_ == ReportMode::Direct || !consoleOpen_) {
      held_ += text;
    } else if (const int err = writeConsoleLine(text)) {
      reportFailed(err, kConsole);
    }
    // Held in both cases: a line shown on the console still owes standard output its line end, as
    // in writeReportLine.
    held_ += kLineEnd;
    return;
  }
  if (const WriteError failed = writeReportLine(text); failed.err != 0) {
    reportFailed(failed.err, failed.output);
  }
}

void Report::reportLineQuietly(std::string_view text) noexcept {
  if (broken_) return;
  // The failure's lines go out after the lines held before it, at once.
  holding_ = false;
  // A failed flush skips the new line, which would otherwise appear without the lines before it.
  if (flushQuietly() != 0 || writeReportLine(text).err != 0) broken_ = true;
}

void Report::close() noexcept {
  holding_ = false;
  if (!broken_ && flushQuietly() != 0) broken_ = true;
  if (consoleOpen_) host_.closeConsole();
  consoleOpen_ = false;
}

}  // namespace arklet
