// Room the run reuses from one message to the next, so that a run of many
// messages takes it once. The run driver owns it and hands it down.
#pragma once

#include <string>

namespace arklet {

struct RunScratch {
  // The body of the record being made: its wrapped lines, each ended in
  // CR LF.
  std::string recordBody;
};

}  // namespace arklet
