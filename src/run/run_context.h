// What the handling of one message works with: the run's lists, counts and
// pending output, set up by the run driver and living for the whole run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "host/host.h"
#include "lists/exclude_list.h"
#include "lists/saved_ledger.h"
#include "message/message_header.h"
#include "run/pending_output.h"
#include "run/run_counters.h"
#include "run/run_scratch.h"

namespace arklet {

// A message file archived in this run, by its identity and the hash of its
// key.
struct ArchivedFile {
  uint64_t device;
  uint64_t inode;
  size_t keyHash;
  bool operator==(const ArchivedFile&) const = default;
  struct Hash {
    size_t operator()(const ArchivedFile& file) const {
      return std::hash<uint64_t>{}(file.inode * 31 + file.device) ^
             file.keyHash;
    }
  };
};

struct RunContext {
  Host& host;
  // Where the message's report lines, key and record go.
  PendingOutput& pending;
  SavedLedger& ledger;
  ExcludeList& excludeList;
  RunCounters& counters;
  RunScratch& scratch;
  // The header and key of the message being handled, in room that one
  // message after another reuses.
  MessageHeader header{};
  std::string key{};
  // The files archived in this run. A tosser that renumbers the area while
  // the run goes on can move one the visit has passed to a number still to
  // come: met again with its key, it is the message already archived.
  // Two files of one key are two messages, and each is archived.
  std::unordered_set<ArchivedFile, ArchivedFile::Hash> archivedFiles{};
};

}  // namespace arklet
