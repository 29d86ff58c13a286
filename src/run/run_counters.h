// The counts a run reports at its end.
#pragma once

#include <cstdint>

namespace arklet {

// A directory may hold more *.MSG names than a 16-bit number counts, and a
// run may archive more messages: the counts are wider.
struct RunCounters {
  int64_t totalFound = 0;       // *.MSG names listed
  int64_t savedCount = 0;       // messages archived in this run
  bool damagedSkipped = false;  // a message was skipped as damaged
};

}  // namespace arklet
