#include <csignal>
#include <cstddef>
#include <span>

#include "host/posix_host.h"
#include "run/run_driver.h"

int main(int argc, char** argv) {
  // A report pipe that closes early is a failed write, not a silent kill.
  (void)std::signal(SIGPIPE, SIG_IGN);
  // A file-size limit is a full disk, not a kill in the middle of a record.
  (void)std::signal(SIGXFSZ, SIG_IGN);
  // A stop asked for by the administrator, an interrupt or a closed
  // terminal ends the run between two messages, with its ledger replaced.
  arklet::PosixHost::catchStopSignals();
  arklet::PosixHost host;
  // The arguments as the system gives them: copying them is the run's work.
  std::span<const char* const> arguments;
  if (argc > 1) arguments = {argv + 1, size_t(argc - 1)};
  return arklet::runArklet(host, arguments);
}
