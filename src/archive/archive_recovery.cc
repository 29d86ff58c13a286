#include "archive/archive_recovery.h"

#include <cerrno>
#include <optional>
#include <utility>
#include <vector>

#include "archive/archive_appender.h"
#include "archive/record_format.h"
#include "host/errno_map.h"
#include "host/remedy.h"
#include "host/run_failure.h"
#include "textfile/text.h"
#include "textfile/text_reader.h"

namespace arklet {

namespace {

// Returns whether status is of the file the journal named by identity: the
// same inode, on the same device or on a device that was renumbered since.
// A file system found under another device number after a reboot keeps its
// inode numbers; the caller checks what else tells the file apart.
bool sameInode(const FileStatus& status, FileIdentity identity) {
  return status.inode == identity.inode;
}

// Returns whether the archive holds a start line at offset: a record of
// the run begins there.
bool recordStartsAt(File& archive, uint64_t offset) {
  const std::string startLine = joined({kStartLine, kLineEnd});
  std::string head(startLine.size(), '\0');
  head.resize(archive.readAt(offset, head.data(), head.size()));
  return head == startLine;
}

// Repairs what the run that wrote last left in the archive at archivePath,
// which it began to write at run: of the records its K entries note, those
// the archive holds whole count, in their order, as long as it is at least
// as long as each one's end and holds a start line at each one's start; a
// power loss may have kept an entry and not the record it names. What
// follows the last of them is cut off and the end-of-text mark the run
// wrote over put back. Returns how many of the noted records, the last
// ones, do not count: none when the archive is not the one the run wrote
// (moved away, its records with it).
size_t repairArchive(Host& host, const std::string& archivePath,
                     const RecordsPosition& run,
                     const std::vector<NotedRecord>& records) {
  std::unique_ptr<File> archive = host.openIfExists(archivePath);
  // The archive must be the one the run wrote: its inode (the device may
  // have been renumbered).
  if (!archive) return 0;
  const FileStatus status = archive->status();
  if (!sameInode(status, run.archive) || run.start > run.size) return 0;
  RecordsPosition position = run;
  size_t whole = 0;
  for (; whole < records.size(); ++whole) {
    const uint64_t end = records[whole].end;
    if (end <= position.start || status.size < end ||
        !recordStartsAt(*archive, position.start)) {
      break;
    }
    position.start = position.size = end;
  }
  // The records that count were read from what may be only in memory, when
  // the run was killed: they are durable before the next notes follow
  // theirs.
  if (whole > 0) archive->sync();
  // Only a record of ours is cut: the archive at least as long as it was,
  // and at the record's start what the run wrote there: the start line,
  // where the noted mark stood the mark bytes the record had not yet
  // written over.
  if (status.size < position.size) return records.size() - whole;
  const std::string startLine = joined({kStartLine, kLineEnd});
  std::string head(startLine.size(), '\0');
  head.resize(archive->readAt(position.start, head.data(), head.size()));
  for (size_t i = 0; i < head.size(); ++i) {
    const bool overMark = position.start + i < position.size;
    if (head[i] != startLine[i] && !(overMark && head[i] == kEndOfText)) {
      return records.size() - whole;
    }
  }
  std::string mark(size_t(position.size - position.start), '\0');
  if (!mark.empty()) {
    mark.resize(archive->readAt(position.start, mark.data(), mark.size()));
  }
  const bool torn = status.size > position.size ||
                    mark.find_first_not_of(kEndOfText) != std::string::npos;
  if (torn) {
    archive->requireWritable();
    if (!putBackEndMarkQuietly(*archive, {position.start, position.size})) {
      throwSystemFailure(errno, FileOperation::Transfer, "cannot cut back",
                         archivePath);
    }
    archive->sync();
  }
  return records.size() - whole;
}

// Returns the identity under which the journal's keys name the netmail
// directory: its own when a key names it so; otherwise, the one other
// device of the journal's keys with its inode, when there is one only,
// since a renumbered file system keeps its inode numbers; none when
// several devices hold a directory with its inode, as the notes could then
// be another directory's.
std::optional<FileIdentity> journalNameOf(
    const std::vector<std::pair<FileIdentity, std::string>>& keys,
    FileIdentity netmail) {
  std::optional<FileIdentity> renumbered;
  for (const auto& [dir, key] : keys) {
    if (dir == netmail) return netmail;
    if (dir.inode != netmail.inode) continue;
    if (renumbered && !(*renumbered == dir)) return std::nullopt;
    renumbered = dir;
  }
  return renumbered;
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
  JournalContents journal = parseJournal(text);
  // Where the run's notes end: before the first entry of a record that
  // does not count, whose key goes with it.
  uint64_t end = journal.validLength;
  if (journal.run) {
    const size_t missing =
        repairArchive(host, archivePath, *journal.run, journal.records);
    if (missing > 0) {
      end = journal.records[journal.records.size() - missing].entryAt;
      if (!journal.recordKeysDone) {
        journal.keys.resize(journal.keys.size() - missing);
      }
    }
  }

  const std::optional<FileIdentity> named =
      journalNameOf(journal.keys, netmail);
  std::string others;
  std::string kept;
  for (const auto& [dir, key] : journal.keys) {
    if (named && dir == *named) {
      recovered.keys.push_back(key);
      kept += carriedKeyEntry(netmail, key);
    } else {
      others += carriedKeyEntry(dir, key);
    }
  }
  // Keys noted under an older device number are written anew under this
  // one, so that the run's own notes never stand beside them under two.
  const bool renamed = named && !(*named == netmail);
  if (others.empty() && !renamed) {
    // What follows the notes that count goes, so that no entry of it can
    // stand behind the run's own; a journal that cannot be written takes
    // no notes of the run either, and stays as it is.
    if (end < size && !file->writeRefusal()) {
      if (!file->truncateQuietly(end)) {
        throwSystemFailure(errno, FileOperation::Transfer, "cannot write",
                           journalPath);
      }
    }
    recovered.file = std::move(file);
    recovered.end = end;
    return recovered;
  }
  // Made now: the run may be out of memory when it is written.
  if (!others.empty()) recovered.doneEntry = doneEntry(netmail);
  // Written anew with only the keys still needed, so that keys kept for
  // another directory do not make the journal grow from run to run.
  const std::string newPath(kNewJournalFileName);
  std::unique_ptr<File> fresh = host.createAnew(newPath);
  fresh->writeAt(0, others + kept);
  // Its keys may be all that names their records: durable before it takes
  // the old journal's place.
  fresh->sync();
  host.replaceFile(newPath, journalPath);
  recovered.file = std::move(fresh);
  recovered.end = others.size() + kept.size();
  return recovered;
}

}  // namespace arklet
