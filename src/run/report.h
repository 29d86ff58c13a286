// The progress report: every line the program shows goes through
// reportLine, to the console device or, with /D, to standard output.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "host/host.h"
#include "run/display.h"

namespace arklet {

enum class ReportMode { ConsoleDevice, Direct };

class Report {
 public:
  // Settles once whether standard output is a terminal and whether it is
  // the controlling terminal itself.
  explicit Report(Host& host);
  Report(const Report&) = delete;
  Report& operator=(const Report&) = delete;

  void setMode(ReportMode mode) { mode_ = mode; }

  // Writes text and a line end to the screen output (standard output).
  void screenLine(std::string_view text);
  // Makes the terminal's cursor visible; nothing for a redirected output.
  void showCursor();
  // Opens the console device. Without a controlling terminal, console
  // lines go to standard output as with /D, so no report is lost.
  void openReportChannel();
  // Writes one report line in the current mode.
  void reportLine(std::string_view text);
  // Writes one report line for the fatal-error exit, after the lines held:
  // never throws; once a write has failed, later lines are not attempted.
  void reportLineQuietly(std::string_view text) noexcept;
  // Room for the lines held between two writes of a run's records.
  static constexpr size_t kBatchRoom = size_t{64} * 1024;
  // From now on, lines for a standard output that is no terminal are held
  // until flush(), in room bytes reserved now and more when they need it;
  // the console device and a terminal still show every line when it is
  // made.
  void holdLines(size_t room = kBatchRoom);
  // Whether no line is shown before flush().
  bool holdsEveryLine() const;
  // The bytes held.
  size_t heldBytes() const { return held_.size(); }
  // Writes out the lines held.
  void flush();
  // Writes out the lines held, if it can, and closes the console device.
  void close() noexcept;

 private:
  // A failed write: the errno and the output it went to.
  struct WriteError {
    int err = 0;
    const char* output = "";
  };
  // Returns 0 or the errno of a failed write.
  int writeScreen(std::string_view text) noexcept;
  int writeConsoleLine(std::string_view text) noexcept;
  int flushQuietly() noexcept;
  WriteError writeReportLine(std::string_view text) noexcept;

  Host& host_;
  ReportMode mode_ = ReportMode::ConsoleDevice;
  bool outputIsTerminal_;
  bool outputIsConsole_;
  Charset charset_;
  bool consoleOpen_ = false;
  bool broken_ = false;
  bool holding_ = false;
  std::string held_;
};

}  // namespace arklet
