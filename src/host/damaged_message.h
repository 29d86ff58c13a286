// A stored message that the run cannot read as one: too short for its
// header, a field or kludge line it cannot hold, a file too large or
// refused for a reason of its own. The run passes such a message over,
// leaves it unrecorded so that every run tries it again, and goes on.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "host/run_failure.h"

namespace arklet {

// A RunFailure still, with the error number the same fault gives any other
// file: a caller that reads a message outside a run fails as before.
class DamagedMessage : public RunFailure {
 public:
  // path: the message file as the host opened it or would have; reason:
  // what is wrong with it ("no text after the header").
  DamagedMessage(int16_t number, std::string path, std::string reason)
      : RunFailure(number, "damaged message skipped", std::move(path),
                   std::move(reason)) {}

  // The standard-error line of the skip, line end included: the file, why,
  // and what the user can do about it.
  std::string notice() const {
    return diagnostic() + "; mend or move it: every run tries it again\n";
  }
};

}  // namespace arklet
