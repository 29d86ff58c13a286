#include "archive/archive_journal.h"

#include <cerrno>

#include "archive/archive_recovery.h"
#include "host/errno_map.h"

namespace arklet {

ArchiveJournal::ArchiveJournal(Host& host, const FileStatus& netmail)
    : host_(host), netmail_{netmail.device, netmail.inode} {}

std::vector<std::string> ArchiveJournal::recover() {
  archivePath_ = host_.resolveName("", std::string(kArchiveFileName));
  RecoveredJournal recovered = recoverJournal(host_, archivePath_, netmail_);
  file_ = std::move(recovered.file);
  end_ = recovered.end;
  doneEntry_ = std::move(recovered.doneEntry);
  return std::move(recovered.keys);
}

void ArchiveJournal::note(std::string_view entry) {
  if (!file_) {
    file_ = host_.createAnew(std::string(kJournalFileName));
    end_ = 0;
    namesToSync_ = true;
  }
  file_->writeAt(end_, entry);
  end_ += entry.size();
}

void ArchiveJournal::noteRun() {
  // Records noted before this entry must not be lost behind it, where the
  // next run counts their keys unchecked.
  if (written_) archive_.sync();
  const FileStatus& status = archive_.openedStatus();
  note(runEntry(netmail_, {status.device, status.inode}, archive_.point().start,
                archive_.point().size));
  // The entry, and the names of the journal and of an archive made now,
  // survive a power loss before a byte of the records goes out: else the
  // bytes could stay without the note that tells where they begin.
  file_->sync();
  if (namesToSync_) {
    host_.syncDirectory("");
    namesToSync_ = false;
  }
}

bool ArchiveJournal::beginRecord() {
  if (archivePath_.empty()) {
    archivePath_ = host_.resolveName("", std::string(kArchiveFileName));
  }
  uint64_t size = 0;
  if (archive_.isOpen()) {
    // One look at the name tells both whether it still names the archive
    // kept open and how long that is now.
    const std::optional<FileStatus> named = host_.namedStatus(archivePath_);
    if (!named || !named->sameFileAs(archive_.openedStatus())) return false;
    // Unchanged since the last record: the records go where they went.
    if (archive_.positioned() && named->size == archive_.point().size) {
      return true;
    }
    size = named->size;
  } else {
    if (!host_.namedStatus(archivePath_)) namesToSync_ = true;
    archive_.open(host_, archivePath_);
    size = archive_.openedStatus().size;
  }
  if (archive_.position(size)) noteRun();
  return true;
}

void ArchiveJournal::leaveArchive() noexcept {
  syncArchiveQuietly();
  archive_.close();
}

size_t ArchiveJournal::writeQuietly(const RecordBatch& batch) noexcept {
  failedErr_ = 0;
  failedInJournal_ = false;
  if (batch.empty()) return 0;
  if (!archive_.isOpen() || !archive_.positioned() || !file_) {
    // The archive could not be put back after an earlier failure.
    failedErr_ = EIO;
    return 0;
  }
  const std::string_view bytes = batch.bytes();
  const size_t landed = archive_.writeQuietly(bytes);
  int err = landed < bytes.size() ? errno : 0;
  size_t whole = 0;
  while (whole < batch.size() && batch.end(whole) <= landed) ++whole;
  const uint64_t start = archive_.point().start;
  const uint64_t end = start + (whole > 0 ? batch.end(whole - 1) : 0);
  // What is left of the mark, or of a torn record, behind the last whole
  // record goes.
  if (whole == 0 || !archive_.cutQuietly(end, err != 0)) {
    if (err == 0) err = errno;
    archive_.putBackQuietly();
    failedErr_ = err;
    return 0;
  }
  failedErr_ = err;
  std::string entries;
  try {
    for (size_t i = 0; i < whole; ++i) {
      appendKeyEntry(entries, start + batch.end(i), batch.key(i));
    }
  } catch (...) {
    // Entries that cannot be made name no record: the records go.
    failedErr_ = ENOMEM;
    archive_.putBackQuietly();
    return 0;
  }
  if (!file_->writeAtQuietly(end_, entries)) {
    failedErr_ = errno;
    failedInJournal_ = true;
    // Entries that reached the journal name records that must then stay.
    if (file_->truncateQuietly(end_)) {
      archive_.putBackQuietly();
      return 0;
    }
  } else {
    end_ += entries.size();
  }
  written_ = true;
  archive_.recordsEndAt(end);
  return whole;
}

void ArchiveJournal::throwWriteFailure() const {
  throwSystemFailure(
      failedErr_, FileOperation::Transfer, "cannot write",
      failedInJournal_ ? std::string(kJournalFileName) : archivePath_);
}

void ArchiveJournal::syncArchive() {
  if (!syncArchiveQuietly()) {
    throwSystemFailure(
        syncErr_, FileOperation::Transfer, "cannot write",
        syncFailedInJournal_ ? std::string(kJournalFileName) : archivePath_);
  }
}

bool ArchiveJournal::syncArchiveQuietly() noexcept {
  // A failed sync may have dropped what it could not write, and a later one
  // would then succeed without it.
  if (syncErr_ == 0 && archive_.isOpen() && !archive_.syncQuietly()) {
    syncErr_ = errno;
  }
  // The records first, then the notes that they are whole: a note that
  // survived without its record would name a message the archive lacks.
  if (syncErr_ == 0 && written_ && file_ && !file_->syncQuietly()) {
    syncErr_ = errno;
    syncFailedInJournal_ = true;
  }
  if (syncErr_ == 0) written_ = false;
  return syncErr_ == 0;
}

void ArchiveJournal::clear() noexcept {
  archive_.close();
  if (!file_) return;
  if (doneEntry_.empty()) {
    file_.reset();
    host_.removeQuietly(std::string(kJournalFileName));
    return;
  }
  // The keys of other directories stay for their next run; this one's are
  // marked done.
  file_->writeAtQuietly(end_, doneEntry_);
  file_.reset();
}

}  // namespace arklet
