// Room the run reuses from one message to the next, so that a run of many
// messages takes it once. The run driver owns it and hands it down.
#pragma once

#include <string>

#include "archive/record_format.h"

namespace arklet {

struct RunScratch {
  // Room for the body of the record being made.
  BodyRoom recordBody;
  // Room for the first read of a message: its header, and for most
  // messages the whole text.
  std::string firstRead;
  // Whether the message settled last was to be archived: the first read of
  // the next one then takes a page, else its header alone.
  bool lastArchived = true;
};

}  // namespace arklet
