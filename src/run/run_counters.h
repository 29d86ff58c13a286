// The counts a run reports at its end.
#pragma once

#include <cstdint>

namespace arklet {

struct RunCounters {
  int16_t totalFound = 0;       // *.MSG names listed
  int16_t highestNumber = 0;    // largest message number among them
  int16_t savedCount = 0;       // messages archived in this run
  bool damagedSkipped = false;  // a message was skipped as damaged
};

}  // namespace arklet
