// Runs the program inside the test's own process, as main does.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "run/run_driver.h"

namespace arklet::testing {

// runArklet on arguments, the ones after the program name, with lockWait as
// the bound of the wait for the run's directories.
inline int runInProcess(Host& host, const std::vector<std::string>& arguments,
                        std::chrono::milliseconds lockWait = kLockWait) {
  std::vector<const char*> argv;
  for (const std::string& argument : arguments) {
    argv.push_back(argument.c_str());
  }
  return runArklet(host, argv, lockWait);
}

}  // namespace arklet::testing
