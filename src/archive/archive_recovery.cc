#include "archive/archive_recovery.h"

#include <cerrno>

#include "archive/archive_appender.h"
#include "archive/record_format.h"
#include "host/errno_map.h"
#include "host/remedy.h"
#include "host/run_failure.h"
#include "textfile/text.h"
#include "textfile/text_reader.h"

namespace arklet {

namespace {

constexpr char kEndOfText = 0x1A;

FileIdentity identityOf(const FileStatus& status) {
  return {status.device, status.inode};
}

// Cuts off what a killed run wrote of a record it did not complete, and
// puts back the end-of-text mark it wrote over.
void cutBackTornRecord(Host& host, const std::string& archivePath,
                       const RecordsPosition& position) {
  std::unique_ptr<File> archive = host.openIfExists(archivePath);
  // Only a record of ours is cut: the archive must be the one the run
  // wrote, at least as long as it was, and hold at the record's start what
  // the run wrote there: the start line, or as much of it as was written
  // over the end-of-text mark that stood there.
  if (!archive) return;
  const FileStatus status = archive->status();
  if (!(identityOf(status) == position.archive) ||
      position.start > position.size || status.size < position.size) {
    return;
  }
  const std::string startLine = joined({kStartLine, kLineEnd});
  std::string head(startLine.size(), '\0');
  head.resize(archive->readAt(position.start, head.data(), head.size()));
  for (size_t i = 0; i < head.size(); ++i) {
    if (head[i] != startLine[i] && head[i] != kEndOfText) return;
  }
  std::string mark(size_t(position.size - position.start), '\0');
  if (!mark.empty()) {
    mark.resize(archive->readAt(position.start, mark.data(), mark.size()));
  }
  const bool torn = status.size > position.size ||
                    mark.find_first_not_of(kEndOfText) != std::string::npos;
  if (!torn) return;
  archive->requireWritable();
  if (!putBackEndMarkQuietly(*archive, {position.start, position.size})) {
    throwSystemFailure(errno, FileOperation::Transfer, "cannot cut back",
                       archivePath);
  }
  archive->sync();
}

}  // namespace

RecoveredJournal recoverJournal(Host& host, const std::string& archivePath,
                                FileIdentity netmail) {
  RecoveredJournal recovered;
  const std::string journalPath(kJournalFileName);
  std::unique_ptr<File> file = host.openIfExists(journalPath);
  if (!file) return recovered;
  // Its notes decide what is cut off the archive and which keys count as
  // recorded: only a journal of this user's, root's or the current
  // directory's owner's is believed.
  if (!host.trustsOwnerOf(file->status(), host.directoryStatus(""))) {
    throw RunFailure(error::kPathFileAccessError, "cannot open", journalPath,
                     "owned by another user", remedy::anotherUsersJournal());
  }
  const uint64_t size = file->size();
  if (size > kLargestTextFile) {
    throw RunFailure(error::kOutOfStringSpace, "too large to read", journalPath,
                     "more than " + std::to_string(kLargestTextFile) + " bytes",
                     remedy::journalTooLarge());
  }
  std::string text(size_t(size), '\0');
  text.resize(file->readAt(0, text.data(), text.size()));
  const JournalContents journal = parseJournal(text);

  if (journal.position) {
    cutBackTornRecord(host, archivePath, *journal.position);
  }

  std::string others;
  std::string kept;
  for (const auto& [dir, key] : journal.keys) {
    if (dir == netmail) {
      recovered.keys.push_back(key);
      kept += carriedKeyEntry(dir, key);
    } else {
      others += carriedKeyEntry(dir, key);
    }
  }
  if (others.empty()) {
    // A torn last entry is written over by the next one.
    recovered.file = std::move(file);
    recovered.end = journal.validLength;
    return recovered;
  }
  // Made now: the run may be out of memory when it is written.
  recovered.doneEntry = doneEntry(netmail);
  // Written anew with only the keys still needed, so that keys kept for
  // another directory do not make the journal grow from run to run.
  const std::string newPath(kNewJournalFileName);
  std::unique_ptr<File> fresh = host.createAnew(newPath);
  fresh->writeAt(0, others + kept);
  host.replaceFile(newPath, journalPath);
  recovered.file = std::move(fresh);
  recovered.end = others.size() + kept.size();
  return recovered;
}

}  // namespace arklet
