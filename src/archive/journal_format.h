// The entries of the archive's journal, NETMAIL.MSG.undo: how they are
// written and read. Pure functions; the journal file itself is
// ArchiveJournal's.
//
// The journal is a text of entries, one a line:
//
//   entry    := body " " checksum LF
//   checksum := 8 lower-case hex digits, the CRC-32 (IEEE 802.3) of body
//   body     := "R" " " netdev " " netino " " archdev " " archino
//                   " " start " " size
//             | "K" " " end " " key
//             | "C" " " netdev " " netino " " key
//             | "D" " " netdev " " netino
//   netdev, netino, archdev, archino, start, size, end
//            := decimal digits of an unsigned 64-bit number
//   key      := "x" followed by two lower-case hex digits per byte
//
//   R  records of a run over the netmail directory NETDEV:NETINO go to the
//      archive ARCHDEV:ARCHINO from START on; the archive held SIZE bytes,
//      the last of them, from START on, an end-of-text mark;
//   K  a record with that key is whole; the archive ends at END, where the
//      next record of the run begins;
//   C  a key of an earlier run over that netmail directory;
//   D  every key of that netmail directory before this entry is in its
//      ledger.
//
// An entry that fails its checksum is torn: it and everything after it
// count for nothing.
//
// A device number can change between runs while the file system keeps its
// inode numbers; recoverJournal() allows for that when it matches these
// identities to the files of a run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace arklet {

// The journal, in the current directory beside the archive.
inline constexpr std::string_view kJournalFileName = "NETMAIL.MSG.undo";
// The journal while it is written anew without the notes it no longer
// needs; a name only this program makes, under the current directory's
// lock.
inline constexpr std::string_view kNewJournalFileName = "NETMAIL.MSG.undo.new";

// A file or directory by its device and inode numbers.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// Returns the CRC-32 of IEEE 802.3 of bytes: the checksum of an entry.
uint32_t entryChecksum(std::string_view bytes);

// Each returns one whole entry, checksum and line end included.
std::string runEntry(FileIdentity netmail, FileIdentity archive, uint64_t start,
                     uint64_t size);
std::string carriedKeyEntry(FileIdentity netmail, std::string_view key);
std::string doneEntry(FileIdentity netmail);
// Appends to out the whole K entry of a record that ends at end with key.
void appendKeyEntry(std::string& out, uint64_t end, std::string_view key);

// Where the records of the run that wrote last went on: the archive, the
// offset its next record begins at, and the archive's length before it.
struct RecordsPosition {
  FileIdentity archive;
  uint64_t start = 0;
  uint64_t size = 0;
};

// A record that a K entry notes as whole.
struct NotedRecord {
  uint64_t end = 0;      // where the record ends in the archive
  uint64_t entryAt = 0;  // where its entry begins in the journal
};

// What a journal's text says.
struct JournalContents {
  // The bytes up to the end of the last whole entry.
  uint64_t validLength = 0;
  // Where the last run's records went, from its last R entry.
  std::optional<RecordsPosition> run;
  // The records the K entries after that R note, in their order. Their
  // keys are the last ones of keys, unless recordKeysDone.
  std::vector<NotedRecord> records;
  // Whether a D entry after that R marked the keys of its records done.
  bool recordKeysDone = false;
  // The keys not yet marked done, with the netmail directory of each, in
  // the order of their entries.
  std::vector<std::pair<FileIdentity, std::string>> keys;
};

// Returns what the entries of text say, up to the first one that is torn,
// damaged or of no known kind.
JournalContents parseJournal(std::string_view text);

}  // namespace arklet
