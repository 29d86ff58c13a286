// The repair of what a killed run left: the torn record at the end of the
// archive is cut off, and the keys of the records it completed are handed
// on to this run's ledger.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/journal_format.h"
#include "host/host.h"

namespace arklet {

// What the journal left by earlier runs means for this one.
struct RecoveredJournal {
  // The keys of records that runs over this netmail directory completed
  // but may not have recorded in its ledger.
  std::vector<std::string> keys;
  // The journal, open for the run's entries; none when there was none.
  std::unique_ptr<File> file;
  // Where the run's next entry goes.
  uint64_t end = 0;
  // When the journal keeps keys of other netmail directories for their
  // next run: the entry that marks this directory's keys done. Empty
  // otherwise, the journal then going once the ledger holds the keys.
  std::string doneEntry;
};

// Once per run, before any record, under the lock of the current
// directory: reads the journal, cuts off the record a killed run did not
// complete in the archive at archivePath, and rewrites the journal without
// the notes it no longer needs when it keeps other directories' keys, or
// keys of this directory under the device number it had before its file
// system was renumbered. The archive is known by its inode and the bytes at
// the noted start, the netmail directory by its inode and, where the
// journal holds it under several, its device.
// Throws 75 for a journal of an untrusted owner, 14 for one larger than a
// text file may be, and the system's failure when the archive cannot be cut
// back or the journal rewritten.
RecoveredJournal recoverJournal(Host& host, const std::string& archivePath,
                                FileIdentity netmail);

}  // namespace arklet
