// Standard output, standard error and the controlling terminal of the
// PosixHost.
#include <fcntl.h>
#include <langinfo.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstring>

#include "host/posix_host.h"

namespace arklet {

namespace {

// Writes all of bytes to fd; returns 0 or the errno of the failure.
int writeAll(int fd, std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    bytes.remove_prefix(size_t(n));
  }
  return 0;
}

// Returns whether the locale the environment names shows UTF-8; leaves the
// program's own locale "C", in which no byte of a text is translated.
bool environmentIsUtf8() {
  const char* previous = std::setlocale(LC_CTYPE, "");
  bool result = false;
  if (previous != nullptr) {
    const char* codeset = ::nl_langinfo(CODESET);
    result = codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 ||
                                    std::strcmp(codeset, "utf8") == 0);
  }
  (void)std::setlocale(LC_CTYPE, "C");
  return result;
}

}  // namespace

bool PosixHost::standardOutputIsTerminal() {
  if (!outputIsTerminal_) outputIsTerminal_ = ::isatty(1) == 1;
  return *outputIsTerminal_;
}

bool PosixHost::standardOutputIsConsole() {
  if (!standardOutputIsTerminal()) return false;
  const pid_t session = ::tcgetsid(1);
  return session != -1 && session == ::getsid(0);
}

bool PosixHost::terminalIsUtf8() {
  if (!terminalIsUtf8_) terminalIsUtf8_ = environmentIsUtf8();
  return *terminalIsUtf8_;
}

int PosixHost::writeStandardOutput(std::string_view bytes) noexcept {
  return writeAll(1, bytes);
}

bool PosixHost::openConsole() noexcept {
  if (console_ < 0) {
    console_ = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  }
  return console_ >= 0;
}

int PosixHost::writeConsole(std::string_view bytes) noexcept {
  return writeAll(console_, bytes);
}

void PosixHost::closeConsole() noexcept {
  if (console_ >= 0) ::close(console_);
  console_ = -1;
}

void PosixHost::writeStandardError(std::string_view bytes) noexcept {
  writeAll(2, bytes);
}

}  // namespace arklet
