// The error number an operation ends with, for tests of the failures the
// run reports.
#pragma once

#include <utility>

#include "host/run_failure.h"

namespace arklet::testing {

// The number of the RunFailure that operation() throws, or 0 when it
// returns.
template <typename Operation>
int failureNumber(Operation&& operation) {
  try {
    std::forward<Operation>(operation)();
  } catch (const RunFailure& failure) {
    return failure.number();
  }
  return 0;
}

}  // namespace arklet::testing
