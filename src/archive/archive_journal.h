// Keeps every archived message once, whole, across runs that are killed at
// any moment: NETMAIL.MSG.undo beside the archive notes where a run's
// records begin and, as each record becomes whole, its key. The next run
// cuts off what follows the last whole record and counts the noted keys as
// recorded in the ledger, so that a message is neither torn, nor lost, nor
// archived twice.
//
// The journal is a text of entries, one a line, each ending in a checksum
// of itself, so that an entry a run was killed while writing is no entry:
//   R NETDEV NETINO ARCHDEV ARCHINO START SIZE  records of a run over the
//       netmail directory NETDEV:NETINO go to the archive ARCHDEV:ARCHINO
//       from START on; the archive held SIZE bytes, the last of them, from
//       START on, an end-of-text mark;
//   K END xKEY   a record with that key (in hex) is whole; the archive ends
//       at END, where the next record of the run begins;
//   C NETDEV NETINO xKEY   a key of an earlier run over that directory;
//   D NETDEV NETINO   every key of that directory before this entry is in
//       its ledger.
// Runs that share a current directory take turns for their whole run, so
// the journal is only ever written by one of them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"
#include "textfile/text_writer.h"

namespace arklet {

inline constexpr std::string_view kArchiveFileName = "NETMAIL.MSG";
inline constexpr std::string_view kJournalFileName = "NETMAIL.MSG.undo";
// The journal while it is written anew without the notes it no longer
// needs; a name only this program makes, under the current directory's
// lock.
inline constexpr std::string_view kNewJournalFileName = "NETMAIL.MSG.undo.new";

class ArchiveJournal {
 public:
  // netmail: the run's netmail directory.
  ArchiveJournal(Host& host, const FileStatus& netmail);
  ArchiveJournal(const ArchiveJournal&) = delete;
  ArchiveJournal& operator=(const ArchiveJournal&) = delete;

  // Once per run, before any record, under the lock of the current
  // directory: reads what earlier runs left in the journal, cuts off the
  // record that a killed run did not complete, and returns the keys of the
  // records that runs over this netmail directory completed but may not
  // have recorded in its ledger.
  std::vector<std::string> recover();
  // Opens the archive for a record, at its end or at the end-of-text mark
  // that ends it, and notes in the journal where the record goes; a journal
  // that cannot be created or written ends the run here, before anything
  // of the record is written.
  TextWriter beginRecord();
  // The record begun last is whole in archive: notes its key. A failure
  // ends the run; the caller then cuts the record back. On success the
  // archive stays open for the next record.
  void commitRecord(TextWriter& archive, std::string_view key);
  // Makes every record of the run durable, before the ledger that names
  // them takes the old one's place.
  void syncArchive();
  bool syncArchiveQuietly() noexcept;
  // The ledger of the netmail directory now holds every key of this run and
  // of the keys recover() returned: those notes are no longer needed. The
  // journal goes when nothing of another directory is left in it.
  void clear() noexcept;

 private:
  // Appends one entry; a failure ends the run.
  void note(std::string body);
  // Creates the journal when there is none yet.
  void open();

  Host& host_;
  FileStatus netmail_;
  std::string archivePath_;
  std::unique_ptr<File> file_;
  uint64_t end_ = 0;  // where the next entry goes
  // Whether the journal holds keys of other netmail directories, which it
  // must keep for their next run.
  bool keepsOthers_ = false;
  std::string doneEntry_;  // the D entry for this run's directory
  // The archive as the last record left it.
  std::unique_ptr<File> archive_;
  FileStatus archiveStatus_;
  std::optional<uint64_t> archiveEnd_;
};

}  // namespace arklet
