// Keeps every archived message once, whole, across runs that are killed at
// any moment: NETMAIL.MSG.undo beside the archive notes where a run's
// records begin and, once records are whole in the archive, their keys,
// those of a batch in one write. The next run cuts off what follows the
// last whole record and counts the noted keys as recorded in the ledger, so
// that a message is neither torn, nor lost, nor archived twice.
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
#include <cstring>
#include <initializer_list>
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
// Records are held until they come to this many bytes and then leave in
// one write; a record that grows beyond it goes out as it is made.
inline constexpr size_t kRecordBatchBytes = size_t{64} * 1024;

// The checksum that ends every entry of the journal: the CRC-32 of IEEE
// 802.3.
uint32_t entryChecksum(std::string_view bytes);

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
  // Begins a record. The archive is looked at by its name for every
  // record: when NETMAIL.MSG no longer names the file the records went to,
  // the records still held go there, and this one and those after it go to
  // the file the name now stands for. The archive is opened at its end, or
  // at the end-of-text mark that ends it, and the journal notes where the
  // records go: a journal that cannot be created or written ends the run
  // here, before a byte of a record goes out.
  void beginRecord();
  // Adds one line, and CR LF, to the record begun last.
  void writeLine(std::string_view text) { writeLine({text}); }
  // The same for a line made of pieces. Made where it is called, so that
  // the pieces of fixed text a record's head is made of are copied as
  // such.
  void writeLine(std::initializer_list<std::string_view> pieces) {
    size_t length = 2;
    for (const std::string_view piece : pieces) length += piece.size();
    if (writer_ || used_ + length > room_) {
      writeLineSlowly(pieces);
      return;
    }
    putLine(bytes_.get() + used_, pieces);
    held(length);
  }
  // Adds lines already ended in CR LF, as they stand.
  void writeLines(std::string_view lines);
  // Where the next length bytes of the record begun last go, for lines
  // ended in CR LF that are written there in place and then handed over
  // with wroteLines(length): a record's lines, once they are known, are
  // made with one look at the room. Null when the record goes out as it is
  // made; the lines are then added one by one.
  char* roomForLines(size_t length) {
    return writer_ ? nullptr : roomFor(length);
  }
  void wroteLines(size_t length) { held(length); }
  // The record begun last is whole: its key is noted once it is in the
  // archive. Records are held and leave together, in writeRecords(); a
  // record larger than a batch goes out as it is made.
  void commitRecord(std::string_view key);
  // Drops the record begun last, from the archive as well when part of it
  // went out; never throws.
  void dropRecord() noexcept;
  // The bytes of the whole records held.
  size_t heldBytes() const { return held_.empty() ? 0 : held_.back().end; }
  // Writes the records held to the archive and then notes their keys. A
  // failure keeps the records that are whole in the archive and noted,
  // cuts off the rest and ends the run.
  void writeRecords();
  // The same on the way out of a failed run.
  void writeRecordsQuietly() noexcept;
  // How many records were committed in the run, and how many of them, the
  // first ones, are in the archive with their keys noted.
  uint64_t recordsCommitted() const { return committed_; }
  uint64_t recordsKept() const { return kept_; }
  // Makes every record of the run durable, before the ledger that names
  // them takes the old one's place.
  void syncArchive();
  bool syncArchiveQuietly() noexcept;
  // The ledger of the netmail directory now holds every key of this run and
  // of the keys recover() returned: those notes are no longer needed. The
  // journal goes when nothing of another directory is left in it.
  void clear() noexcept;

 private:
  // Puts the pieces and CR LF at at.
  static void putLine(char* at,
                      std::initializer_list<std::string_view> pieces) {
    for (const std::string_view piece : pieces) {
      std::memcpy(at, piece.data(), piece.size());
      at += piece.size();
    }
    at[0] = '\r';
    at[1] = '\n';
  }
  // Appends entries; a failure ends the run.
  void note(std::string_view entries);
  // Creates the journal when there is none yet.
  void open();
  // Where the next record goes: at the end of the archive, or at the
  // end-of-text mark that ends it; notes it in the journal when that is not
  // where the last record ended.
  void findPosition(uint64_t size);
  // The K entries of the records held, for where they now go.
  void renoteHeld();
  // Writes the records held in one write and notes the keys of those that
  // reached the archive whole; the rest are cut off and dropped. False
  // when the system refused a part.
  bool writeHeldQuietly() noexcept;
  // The same, and false without a write when the archive is in no state
  // to take records.
  bool writeAllHeldQuietly() noexcept;
  // Puts the archive back to what it held before the records held.
  bool putBackQuietly() noexcept;
  // Forgets the first count records held, which are written.
  void forgetHeld(size_t count) noexcept;
  // The record begun has grown beyond a batch: from now on it goes out as
  // it is made.
  void streamRecord();
  // writeLine() when the record goes out as it is made, or its bytes need
  // more room.
  void writeLineSlowly(std::initializer_list<std::string_view> pieces);
  // Where length more bytes of the record go, with room made for them; and
  // the same bytes, written there, now held.
  char* roomFor(size_t length);
  void growRoom(size_t needed);
  void held(size_t length) {
    used_ += length;
    if (used_ - recordStart_ >= kRecordBatchBytes) streamRecord();
  }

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

  // Where the records held go: the first byte of bytes_ goes to
  // heldStart_ of the archive, which held heldSize_ bytes before them, the
  // last ones from heldStart_ on an end-of-text mark.
  bool positioned_ = false;
  uint64_t heldStart_ = 0;
  uint64_t heldSize_ = 0;
  // A whole record held: where it ends in bytes_ and in entries_, whose K
  // entry for it holds its key.
  struct HeldRecord {
    size_t end;
    size_t entriesEnd;
  };
  // The records not yet written, whole ones and the one begun, as they
  // will stand in the archive, and the K entries of the whole ones.
  std::unique_ptr<char[]> bytes_;  // NOLINT(modernize-avoid-c-arrays)
  size_t room_ = 0;                // the size of bytes_
  size_t used_ = 0;                // how much of it they fill
  // The K entries fill entries_ up to entriesUsed(); the rest is room.
  std::string entries_;
  size_t entriesUsed() const {
    return held_.empty() ? 0 : held_.back().entriesEnd;
  }
  std::vector<HeldRecord> held_;
  size_t recordStart_ = 0;
  // The record begun, once it has grown beyond a batch and goes out as it
  // is made.
  std::optional<TextWriter> writer_;
  // The failure that stopped the last write of records held: its errno,
  // and whether it was the journal's.
  int failedErr_ = 0;
  bool failedInJournal_ = false;
  uint64_t committed_ = 0;
  uint64_t kept_ = 0;
};

}  // namespace arklet
