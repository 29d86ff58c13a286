// Keeps the archive whole across a run that is killed while it writes a
// record: before each record the journal notes where the archive ended, and
// the next run cuts a record that was never completed back off.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/host.h"

namespace arklet {

// Beside NETMAIL.MSG in the current directory, only while a run archives.
inline constexpr std::string_view kJournalFileName = "NETMAIL.MSG.undo";

class ArchiveJournal {
 public:
  explicit ArchiveJournal(Host& host) : host_(host) {}
  // Removes the journal unless a record is still pending, which happens only
  // when the archive could not be cut back.
  ~ArchiveJournal();
  ArchiveJournal(const ArchiveJournal&) = delete;
  ArchiveJournal& operator=(const ArchiveJournal&) = delete;

  // Once per run, before the archive at archivePath is first opened: cuts
  // off a torn record that a killed run left behind. The journal is a help,
  // not a need: when it cannot be kept, archiving goes on without it.
  void repair(const std::string& archivePath);
  // A record is about to be written at start of an archive of size bytes.
  void begin(uint64_t start, uint64_t size);
  // The record is whole, or the archive is back as it was.
  void end();
  // The record is whole and the archive ends at offset end.
  void end(uint64_t end);
  // Where the archive ended after this run's last record, if it is known.
  std::optional<uint64_t> lastEnd() const { return lastEnd_; }
  // Notes that no record is pending, before the ledger takes this run's
  // records for archived: a note left pending then would cut a record off.
  void settle() noexcept;
  // The archive kept open since this run's last record, when its path still
  // names it; nullptr otherwise.
  std::unique_ptr<File> reuseArchive();
  // Keeps the archive open for the next record: opening it anew for each
  // record would cost more than the record.
  void keepArchive(std::unique_ptr<File> archive) {
    archive_ = std::move(archive);
  }
  // The archive's path, once repair() has run; "" before.
  const std::string& archivePath() const { return archivePath_; }
  // Takes every record this run appended out of the archive again, for a
  // run whose ledger could not be kept; never throws, says whether the
  // archive is as it was before the run.
  bool rollBackRun() noexcept;

 private:
  void note(char state, uint64_t start, uint64_t size);

  Host& host_;
  std::unique_ptr<File> file_;
  std::string archivePath_;
  bool repaired_ = false;
  bool pending_ = false;
  bool unsettled_ = false;  // a record ended since the last note
  std::optional<uint64_t> lastEnd_;
  std::unique_ptr<File> archive_;
  bool appended_ = false;
  uint64_t runStart_ = 0;  // where this run's first record went
  uint64_t runSize_ = 0;   // the archive's length before it
};

}  // namespace arklet
