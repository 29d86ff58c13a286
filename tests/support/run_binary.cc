#include "support/run_binary.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace arklet::testing {
namespace {

using Terminal = RunOptions::Terminal;

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Owns a file descriptor so that every early exit closes it.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

std::string tempDirectory() {
  const char* base = std::getenv("TMPDIR");
  return base != nullptr && *base != '\0' ? base : "/tmp";
}

// An unnamed file for the child to write into, read back after it ends.
// Files rather than pipes, so that nothing the child writes can block it
// while the parent is busy with the terminal.
int captureFile() {
  std::string pattern = tempDirectory() + "/arklet-capture-XXXXXX";
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) fail("cannot create a capture file in " + tempDirectory());
  ::unlink(pattern.c_str());
  return fd;
}

std::string readAll(int fd) {
  std::string bytes;
  char buffer[65536];
  for (off_t offset = 0;;) {
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("cannot read a capture file");
    if (n == 0) return bytes;
    bytes.append(buffer, static_cast<size_t>(n));
    offset += n;
  }
}

int exitStatusOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Only async-signal-safe calls from here to exec: the parent may have
// threads, and the child must not touch locks they held at fork time. So
// the errno goes out as a number, not through strerror.
[[noreturn]] void childFailed(const char* what) {
  int code = errno;
  char message[256] = "runProgram: ";
  size_t length = std::strlen(message);
  for (const char* p = what; *p != '\0' && length < 200; ++p) {
    message[length++] = *p;
  }
  const char errnoText[] = " failed, errno ";
  std::memcpy(message + length, errnoText, sizeof errnoText - 1);
  length += sizeof errnoText - 1;
  char digits[16];
  size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + code % 10);
    code /= 10;
  } while (code > 0 && count < sizeof digits);
  while (count > 0) message[length++] = digits[--count];
  message[length++] = '\n';
  [[maybe_unused]] const ssize_t ignored = ::write(2, message, length);
  ::_exit(127);
}

struct ChildFds {
  int stdinFd;
  int stdoutFd;
  int stderrFd;
  int terminal;  // the pty slave, or -1
  int master;    // the pty master, closed in the child, or -1
};

[[noreturn]] void runChild(const ChildFds& fds, const RunOptions& options,
                           char* const argv[], char* const envp[]) {
  // A new session without a terminal; the pty, if any, then becomes its
  // controlling terminal.
  if (::setsid() < 0) childFailed("setsid");
  if (fds.terminal >= 0 && ::ioctl(fds.terminal, TIOCSCTTY, 0) < 0) {
    childFailed("TIOCSCTTY");
  }
  // The test runner's dispositions must not leak into the program: an
  // ignored SIGPIPE would hide what a closed pipe does to it.
  struct sigaction defaultAction {};
  defaultAction.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) {
    ::sigaction(sig, &defaultAction, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);

  if (::dup2(fds.stdinFd, 0) < 0 || ::dup2(fds.stdoutFd, 1) < 0 ||
      ::dup2(fds.stderrFd, 2) < 0) {
    childFailed("dup2");
  }
  if (fds.master >= 0) ::close(fds.master);
  if (fds.terminal > 2) ::close(fds.terminal);
  const char* workDir = options.workDir.c_str();
  if (*workDir != '\0' && ::chdir(workDir) < 0) childFailed(workDir);
  if (options.fileModeMask >= 0) ::umask(mode_t(options.fileModeMask));
  for (const auto& [resource, value] : options.limits) {
    const rlimit limit{rlim_t(value), rlim_t(value)};
    if (::setrlimit(resource, &limit) < 0) childFailed("setrlimit");
  }
  if (options.user >= 0 &&
      (::setgroups(0, nullptr) < 0 || ::setgid(gid_t(options.user)) < 0 ||
       ::setuid(uid_t(options.user)) < 0)) {
    childFailed("setuid");
  }
  ::execve(argv[0], argv, envp);
  childFailed(argv[0]);
}

// Reads what is waiting on the pty master. False once the terminal is
// closed: Linux reports EIO there when no slave is open any more.
bool readTerminal(int master, std::string& bytes) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n > 0) {
      bytes.append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return true;
    return false;
  }
}

}  // namespace

RunResult runProgram(const std::string& program, const RunOptions& options) {
  if (options.closedStdoutPipe &&
      options.terminal == Terminal::PtyStdoutIsTerminal) {
    throw std::invalid_argument(
        "closedStdoutPipe needs standard output off the terminal");
  }
  const bool withTerminal = options.terminal != Terminal::None;

  std::vector<std::string> argStrings{program};
  argStrings.insert(argStrings.end(), options.args.begin(), options.args.end());
  const char* path = std::getenv("PATH");
  std::vector<std::string> envStrings{
      std::string("PATH=") + (path != nullptr ? path : "/usr/bin:/bin")};
  envStrings.insert(envStrings.end(), options.env.begin(), options.env.end());
  std::vector<char*> argv;
  for (std::string& s : argStrings) argv.push_back(s.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);

  Fd master;
  Fd terminal;
  if (withTerminal) {
    int masterFd = -1;
    int slaveFd = -1;
    struct winsize size {};
    size.ws_row = 24;
    size.ws_col = 80;
    if (::openpty(&masterFd, &slaveFd, nullptr, nullptr, &size) < 0) {
      fail("openpty");
    }
    master.reset(masterFd);
    terminal.reset(slaveFd);
    ::fcntl(masterFd, F_SETFD, FD_CLOEXEC);
    ::fcntl(slaveFd, F_SETFD, FD_CLOEXEC);
    // Raw, so the bytes read from the master are exactly those the program
    // wrote: no "\n" turned into "\r\n", no echo.
    struct termios mode {};
    if (::tcgetattr(slaveFd, &mode) < 0) fail("tcgetattr");
    ::cfmakeraw(&mode);
    if (::tcsetattr(slaveFd, TCSANOW, &mode) < 0) fail("tcsetattr");
  }

  Fd input;
  if (!options.stdinBytes.empty()) {
    input.reset(captureFile());
    const std::string& bytes = options.stdinBytes;
    for (size_t done = 0; done < bytes.size();) {
      const ssize_t n =
          ::write(input.get(), bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) fail("cannot write standard input's content");
      done += static_cast<size_t>(n);
    }
    ::lseek(input.get(), 0, SEEK_SET);
  } else if (!withTerminal) {
    input.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (input.get() < 0) fail("cannot open /dev/null");
  }

  Fd output;
  Fd capturedOutput;
  if (options.closedStdoutPipe) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) < 0) fail("pipe");
    ::close(ends[0]);
    output.reset(ends[1]);
  } else if (options.terminal != Terminal::PtyStdoutIsTerminal) {
    capturedOutput.reset(captureFile());
  }
  Fd capturedError(captureFile());

  const ChildFds fds{input.get() >= 0 ? input.get() : terminal.get(),
                     output.get() >= 0           ? output.get()
                     : capturedOutput.get() >= 0 ? capturedOutput.get()
                                                 : terminal.get(),
                     capturedError.get(), terminal.get(), master.get()};

  const pid_t pid = ::fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    runChild(fds, options, argv.data(), envp.data());
  }

  // The parent must hold no slave, or the master would never see the
  // terminal close.
  terminal.reset();
  output.reset();
  input.reset();
  if (withTerminal) {
    ::fcntl(master.get(), F_SETFL, ::fcntl(master.get(), F_GETFL) | O_NONBLOCK);
  }

  RunResult result;
  const auto deadline = std::chrono::steady_clock::now() + options.timeLimit;
  bool exited = false;
  bool timedOut = false;
  int status = 0;
  for (;;) {
    if (std::chrono::steady_clock::now() >= deadline) {
      // The child leads its own process group: this ends anything it
      // started as well, and with it any hold on the terminal.
      ::kill(-pid, SIGKILL);
      timedOut = true;
      if (!exited && ::waitpid(pid, &status, 0) == pid) exited = true;
      if (withTerminal) readTerminal(master.get(), result.terminalBytes);
      break;
    }
    if (!exited) {
      const pid_t done = ::waitpid(pid, &status, WNOHANG);
      if (done == pid) exited = true;
      if (done < 0 && errno != EINTR) fail("waitpid");
    }
    if (!withTerminal) {
      if (exited) break;
      ::poll(nullptr, 0, 5);
      continue;
    }
    // Reading after the exit was seen drains what the program wrote last.
    pollfd ready{};
    ready.fd = master.get();
    ready.events = POLLIN;
    ::poll(&ready, 1, 20);
    if (!readTerminal(master.get(), result.terminalBytes)) {
      if (exited) break;
      // No slave open while the program still runs (it may open the
      // terminal again): not the end yet, and poll would not wait.
      ::poll(nullptr, 0, 10);
    }
  }

  result.exitStatus = exitStatusOf(status);
  if (capturedOutput.get() >= 0) {
    result.stdoutBytes = readAll(capturedOutput.get());
  }
  result.stderrBytes = readAll(capturedError.get());
  if (timedOut) {
    result.stderrBytes += "\n[runProgram: " + program + " killed after " +
                          std::to_string(options.timeLimit.count()) + " s]\n";
  }
  return result;
}

RunResult runArklet(const RunOptions& options) {
  return runProgram(ARKLET_BINARY, options);
}

RunResult runDirect(const TempDir& cwd, std::vector<std::string> args) {
  RunOptions options{.args = std::move(args), .workDir = cwd.path()};
  return runArklet(options);
}

std::string crlfLines(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (std::string_view line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

}  // namespace arklet::testing
