#include "archive/archive_journal.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

namespace arklet {

namespace {

// "P start size" while a record is written, "C start size" once it is whole;
// always the same width, so a note overwrites the one before it.
constexpr size_t kNoteWidth = 48;

}  // namespace

ArchiveJournal::~ArchiveJournal() {
  if (!repaired_) {
    // A run killed after its ledger was in place leaves a settled journal
    // behind; one that archived nothing clears it away.
    file_ = host_.openForWritingQuietly(std::string(kJournalFileName));
    if (file_) {
      file_->lockQuietly();
      std::string text(kNoteWidth, '\0');
      text.resize(
          file_->readAtQuietly(0, text.data(), text.size()).value_or(0));
      pending_ = !text.empty() && text[0] == 'P';
    }
  }
  if (!file_) return;
  settle();
  file_.reset();
  if (!pending_) host_.removeQuietly(std::string(kJournalFileName));
}

void ArchiveJournal::settle() noexcept {
  if (pending_ || !unsettled_) return;
  note('C', 0, 0);
  unsettled_ = false;
}

void ArchiveJournal::note(char state, uint64_t start, uint64_t size) {
  if (!file_) return;
  std::array<char, kNoteWidth + 1> text{};
  (void)std::snprintf(text.data(), text.size(), "%c %20llu %20llu    \n", state,
                      static_cast<unsigned long long>(start),
                      static_cast<unsigned long long>(size));
  file_->writeAtQuietly(0, std::string_view(text.data(), kNoteWidth));
}

void ArchiveJournal::repair(const std::string& archivePath) {
  if (repaired_) return;
  repaired_ = true;
  archivePath_ = archivePath;
  file_ = host_.openForWritingQuietly(std::string(kJournalFileName));
  if (!file_) return;
  // Runs from other netmail directories may append to the same archive:
  // they take turns from their first record to their end, so that none
  // takes another's record in progress for a torn one.
  file_->lockQuietly();
  std::string text(kNoteWidth, '\0');
  text.resize(file_->readAtQuietly(0, text.data(), text.size()).value_or(0));
  if (text.size() < kNoteWidth || text[0] != 'P') return;
  char* end = nullptr;
  const uint64_t start = std::strtoull(text.c_str() + 1, &end, 10);
  const uint64_t size = std::strtoull(end, nullptr, 10);
  std::unique_ptr<File> archive = host_.openForWriting(archivePath);
  // Only a record of ours is cut: an archive that has been replaced since,
  // or one that could not be cut back (a device), is left alone.
  constexpr std::string_view kStartLine = "\x03\x03\x03\x03\r\n";
  std::string head(kStartLine.size(), '\0');
  head.resize(
      archive->readAtQuietly(start, head.data(), head.size()).value_or(0));
  if (start > size || archive->size() < size || head != kStartLine) {
    note('C', 0, 0);
    return;
  }
  // Only 0x1A bytes stood between the start of the torn record and the old
  // end of the archive.
  if (archive->truncateQuietly(size) &&
      archive->writeAtQuietly(start, std::string(size - start, '\x1A'))) {
    note('C', start, size);
  }
}

std::unique_ptr<File> ArchiveJournal::reuseArchive() {
  if (archive_ && !host_.namesFile(archivePath_, *archive_)) archive_.reset();
  return std::move(archive_);
}

void ArchiveJournal::begin(uint64_t start, uint64_t size) {
  if (!appended_) {
    appended_ = true;
    runStart_ = start;
    runSize_ = size;
  }
  pending_ = true;
  unsettled_ = true;
  note('P', start, size);
}

void ArchiveJournal::end() {
  // Noted by the next record's begin() or by settle(): one write a record.
  pending_ = false;
  lastEnd_.reset();
}

void ArchiveJournal::end(uint64_t end) {
  this->end();
  lastEnd_ = end;
}

bool ArchiveJournal::rollBackRun() noexcept {
  if (!appended_) return true;
  std::unique_ptr<File> archive = host_.openForWritingQuietly(archivePath_);
  if (!archive) return false;
  pending_ = true;
  note('P', runStart_, runSize_);
  if (!archive->truncateQuietly(runSize_) ||
      !archive->writeAtQuietly(runStart_,
                               std::string(runSize_ - runStart_, '\x1A'))) {
    return false;
  }
  end();
  settle();
  appended_ = false;
  return true;
}

}  // namespace arklet
