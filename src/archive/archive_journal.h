// Keeps every archived message once, whole, across runs that are killed at
// any moment: NETMAIL.MSG.undo beside the archive notes where a run's
// records begin and, once records are whole in the archive, their keys,
// those of a batch in one write. The next run cuts off what follows the
// last whole record and counts the noted keys as recorded in the ledger, so
// that a message is neither torn, nor lost, nor archived twice. The entries
// are drawn in journal_format.h. Runs that share a current directory take
// turns for their whole run, so the journal is only ever written by one of
// them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive_appender.h"
#include "archive/journal_format.h"
#include "archive/record_batch.h"
#include "host/host.h"

namespace arklet {

inline constexpr std::string_view kArchiveFileName = "NETMAIL.MSG";
// Records are held until they come to this many bytes and then leave in
// one write.
inline constexpr size_t kRecordBatchBytes = size_t{64} * 1024;

class ArchiveJournal {
 public:
  // netmail: the run's netmail directory.
  ArchiveJournal(Host& host, const FileStatus& netmail);
  ArchiveJournal(const ArchiveJournal&) = delete;
  ArchiveJournal& operator=(const ArchiveJournal&) = delete;

  // Once per run, before any record, under the lock of the current
  // directory: repairs what a killed run left (recoverJournal()) and returns
  // the keys of the records that runs over this netmail directory completed
  // but may not have recorded in its ledger.
  std::vector<std::string> recover();
  // Looks at the archive by its name before the first record of a batch.
  // Returns false, changing nothing, when the name no longer names the
  // file the earlier records went to: leaveArchive() is then called. Otherwise
  // the archive is opened when it is not open, at its end or at the end-of-text
  // mark that ends it, and when another program changed its length, the held
  // records go behind what it wrote; the journal notes where they go when that
  // is not where the last records ended. Throws when the archive cannot be
  // opened, or the journal created or written: before a byte of a record goes
  // out.
  bool beginRecord();
  // Makes the records written to the archive durable, quietly, and closes
  // it: the next record goes to the file its name now stands for. A failed
  // sync fails syncArchive() later.
  void leaveArchive() noexcept;
  // Writes the records of batch in one write, then notes their keys in one
  // write. Returns how many records, the first ones, are whole in the
  // archive and noted: all of them, or after a failure those that reached
  // the archive whole, the rest cut off and the archive put back as it was
  // before them. Never throws: writeFailed() tells of a failure, which may
  // also be the journal's after every record stayed, and
  // throwWriteFailure() raises it.
  // REQUIRES: beginRecord() returned true before the first record of batch.
  size_t writeQuietly(const RecordBatch& batch) noexcept;
  bool writeFailed() const { return failedErr_ != 0; }
  // Throws the failure that stopped the last writeQuietly().
  [[noreturn]] void throwWriteFailure() const;
  // Makes every record of the run durable, then the notes of their keys,
  // before the ledger that names them takes the old one's place. Throws
  // when this or any earlier sync of the run's archives or of the journal
  // failed.
  void syncArchive();
  // Returns whether every record of the run and its note are durable:
  // false once a sync has failed. Never throws.
  bool syncArchiveQuietly() noexcept;
  // The ledger of the netmail directory now holds every key of this run and
  // of the keys recover() returned: those notes are no longer needed. The
  // journal goes when nothing of another directory is left in it.
  void clear() noexcept;

 private:
  // Appends an entry; a failure throws.
  void note(std::string_view entry);
  // Notes where the next records go, R, and makes the note durable, with
  // the records before it and the names of files made since the current
  // directory's last sync; a failure throws.
  void noteRun();

  Host& host_;
  FileIdentity netmail_;
  std::string archivePath_;
  ArchiveAppender archive_;
  std::unique_ptr<File> file_;  // the journal, once there is one
  uint64_t end_ = 0;            // where the next entry goes
  // When the journal keeps keys of other netmail directories: the entry
  // that marks this one's done.
  std::string doneEntry_;
  // The failure that stopped the last write of records: its errno, and
  // whether it was the journal's.
  int failedErr_ = 0;
  bool failedInJournal_ = false;
  // The errno of the first sync of an archive or of the journal that
  // failed, or 0, and whether it was the journal's.
  int syncErr_ = 0;
  bool syncFailedInJournal_ = false;
  // Whether records were written and noted since the last sync.
  bool written_ = false;
  // Whether the journal or the archive was created since the current
  // directory's last sync.
  bool namesToSync_ = false;
};

}  // namespace arklet
