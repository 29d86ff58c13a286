// The signals that stop a run of the PosixHost: an administrator's stop
// (SIGTERM), an interrupt (SIGINT) and a closed terminal (SIGHUP) end the
// run between two messages instead of in the middle of one.
#include <csignal>

#include "host/posix_host.h"

namespace arklet {

namespace {

// The signal that asked the run to stop, or 0. The one piece of process
// state that a signal handler may touch: a handler that did more (took a
// lock, allocated, wrote) could interrupt the run halfway through the same
// and leave it broken.
volatile std::sig_atomic_t stopSignal = 0;  // NOLINT(*-non-const-global-*)

// Notes the first stop signal; a later one changes nothing.
void noteStopSignal(int signal) {
  if (stopSignal == 0) stopSignal = signal;
}

}  // namespace

int PosixHost::stopRequested() noexcept { return stopSignal; }

void PosixHost::catchStopSignals() noexcept {
  struct sigaction action {};
  action.sa_handler = &noteStopSignal;
  // No SA_RESTART: a wait that the signal interrupts returns EINTR, so the
  // run gets to look at the flag. The three are held back while the
  // handler runs, so that it notes one of them whole.
  action.sa_flags = 0;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    sigaddset(&action.sa_mask, signal);
  }
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    (void)sigaction(signal, &action, nullptr);
  }
}

}  // namespace arklet
