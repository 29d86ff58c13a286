#include <csignal>

#include "host/posix_host.h"
#include "run/command_line.h"
#include "run/run_driver.h"

int main(int argc, char** argv) {
  // A report pipe that closes early is a failed write, not a silent kill.
  (void)std::signal(SIGPIPE, SIG_IGN);
  // A file-size limit is a full disk, not a kill in the middle of a record.
  (void)std::signal(SIGXFSZ, SIG_IGN);
  arklet::PosixHost host;
  return arklet::runArklet(host, arklet::commandTail(argc, argv));
}
