// Runs the built arklet binary as a child process under controlled
// conditions (no terminal, or a pseudo-terminal as its controlling terminal)
// and captures every byte it writes.
#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

namespace arklet::testing {

struct RunOptions {
  // Arguments after the program name.
  std::vector<std::string> args{};
  // The child's working directory; empty keeps the test's own.
  std::string workDir{};
  // None: the child has no controlling terminal. The two pty modes give it a
  // raw pseudo-terminal as controlling terminal and as standard input; its
  // standard output goes to a capture (PtyStdoutRedirected) or to the
  // terminal itself (PtyStdoutIsTerminal).
  enum class Terminal { None, PtyStdoutRedirected, PtyStdoutIsTerminal };
  Terminal terminal = Terminal::None;
  // Standard input's content; when empty, standard input is /dev/null
  // (Terminal::None) or the terminal (pty modes).
  std::string stdinBytes{};
  // NAME=VALUE entries added to the child's environment, which otherwise
  // holds only PATH.
  std::vector<std::string> env{};
  // Standard output is a pipe nobody reads: its read end is closed before
  // the child starts, so every write fails with SIGPIPE or EPIPE. Not
  // allowed with PtyStdoutIsTerminal.
  bool closedStdoutPipe = false;
  // Resource limits the child starts under, as {RLIMIT_..., value} pairs.
  std::vector<std::pair<int, uint64_t>> limits{};
  // The user id (and group id) the child runs as, when not negative; only
  // root can give one.
  int user = -1;
  // The file mode creation mask (umask) the child starts with, when not
  // negative; else the test's own.
  int fileModeMask = -1;
  // How long the child may run before it is killed.
  std::chrono::seconds timeLimit{20};
};

struct RunResult {
  // The exit status, or 128 + the signal number when a signal ended it.
  int exitStatus = -1;
  // What went to standard output; empty when that is the terminal or the
  // closed pipe.
  std::string stdoutBytes{};
  // Everything written to the terminal, unaltered; empty for Terminal::None.
  std::string terminalBytes{};
  // What went to standard error. A child still running after the time limit
  // is killed, and a note saying so is appended here.
  std::string stderrBytes{};
};

// Runs program (a path, not searched in PATH) with options and waits for it
// and for its terminal output; throws std::runtime_error when the run cannot
// be set up.
RunResult runProgram(const std::string& program, const RunOptions& options);

// runProgram for the arklet binary of this build.
RunResult runArklet(const RunOptions& options);

// runArklet with args, in cwd and without a terminal, as cron or a script
// runs it.
RunResult runDirect(const TempDir& cwd, std::vector<std::string> args);

// Each of lines followed by "\r\n", joined.
std::string crlfLines(std::initializer_list<std::string_view> lines);

}  // namespace arklet::testing
