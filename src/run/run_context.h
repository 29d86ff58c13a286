// What the handling of one message works with: the run's lists, counts and
// pending output, set up by the run driver and living for the whole run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "archive/journal_format.h"
#include "host/host.h"
#include "lists/exclude_list.h"
#include "lists/saved_ledger.h"
#include "message/message_header.h"
#include "run/pending_output.h"
#include "run/run_counters.h"
#include "run/run_scratch.h"

namespace arklet {

// The message files archived in this run, each by its identity and the
// place of its key's line among the ledger's new lines. A key archived
// once has one file, kept in a flat table by that place; copies of one
// message, which are each archived, add their files to a set. A run over
// new messages looks nothing up: only a key already reserved in the run
// can have been archived in it.
class ArchivedFiles {
 public:
  // Whether file was archived in this run under the key whose line stands
  // at place among the ledger's new lines.
  bool contains(uint32_t place, const FileStatus& file) const {
    const FileIdentity identity{file.device, file.inode};
    if (place < held_.size() && held_[place] && first_[place] == identity) {
      return true;
    }
    return !copies_.empty() && copies_.contains({place, identity});
  }
  // Notes file as archived under the key whose line stands at place.
  void add(uint32_t place, const FileStatus& file) {
    const FileIdentity identity{file.device, file.inode};
    if (place >= held_.size()) {
      first_.resize(size_t{place} + 1);
      held_.resize(size_t{place} + 1);
    }
    if (!held_[place]) {
      first_[place] = identity;
      held_[place] = true;
    } else if (!(first_[place] == identity)) {
      copies_.insert({place, identity});
    }
  }

 private:
  struct Copy {
    uint32_t place = 0;
    FileIdentity identity;
    bool operator==(const Copy&) const = default;
    struct Hash {
      size_t operator()(const Copy& copy) const {
        return std::hash<uint64_t>{}(copy.identity.inode * 31 +
                                     copy.identity.device) ^
               std::hash<uint32_t>{}(copy.place);
      }
    };
  };
  // By place: the first file archived under the key, where held_ says so.
  std::vector<FileIdentity> first_;
  std::vector<bool> held_;
  // The files of a key archived after its first.
  std::unordered_set<Copy, Copy::Hash> copies_;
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
  ArchivedFiles archivedFiles{};
};

}  // namespace arklet
