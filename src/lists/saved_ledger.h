// The ledger of archived messages: MSGDUPE.AKL in the netmail directory, one
// message key per line. Each run loads it whole, then writes it anew when
// it changes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"
#include "textfile/marked_text.h"
#include "textfile/text.h"

namespace arklet {

inline constexpr std::string_view kLedgerFileName = "MSGDUPE.AKL";
// The new ledger while a run writes it, beside the old one. Only this
// program makes a file of that name, and only under the lock of the
// netmail directory, so one that is there already was left by a run that
// was killed.
inline constexpr std::string_view kNewLedgerFileName = "MSGDUPE.AKL.new";

// The line by which a key is recorded and looked up. A key holding NUL, CR,
// LF or 0x1A would not read back as written, so in such a key those bytes
// and the escape byte 0x10 itself become 0x10 followed by the byte plus
// 0x40; every other key is its own line.
std::string ledgerLineFor(std::string_view key);

// Ledger lines, each ended in CR LF as the ledger file holds them, in
// blocks of room that never move: a run that records 32,767 keys holds
// their text once, not a text twice its size while it grows.
class LedgerLines {
 public:
  void add(std::string_view line) {
    const size_t bytes = line.size() + 2;
    if (blocks_.empty() ||
        blocks_.back().capacity() - blocks_.back().size() < bytes) {
      blocks_.emplace_back();
      blocks_.back().reserve(std::max(kBlockBytes, bytes));
    }
    std::string& block = blocks_.back();
    lines_.push_back({uint32_t(blocks_.size() - 1), uint32_t(block.size()),
                      uint32_t(line.size())});
    block += line;
    block += "\r\n";
  }
  size_t size() const { return lines_.size(); }
  // The line without its line end; valid as long as this.
  std::string_view operator[](size_t i) const {
    const Line& line = lines_[i];
    return std::string_view(blocks_[line.block]).substr(line.begin, line.size);
  }

 private:
  static constexpr size_t kBlockBytes = size_t{64} * 1024;
  // The lines a run records stay within the ledger's 8 MiB: a line is
  // placed by three 32-bit numbers.
  struct Line {
    uint32_t block;
    uint32_t begin;
    uint32_t size;
  };
  std::vector<std::string> blocks_;
  std::vector<Line> lines_;
};

// The keys a run leaves: the lines of the keys it recorded, in the order
// they were recorded, then the lines of the ledger as loaded that it did not
// record, in their old order, each line once. Lines a killed run archived
// and this run found in the journal stand first among the old ones. When
// the whole would take more than kLargestTextFile file bytes, the old lines
// that stand last are left out: a key is forgotten only when its room is
// needed, so a message that is away for some runs is not archived again
// when it comes back.
class SavedLedger {
 public:
  // directory: the netmail directory as the host names it ("" or ending in
  // "/").
  SavedLedger(Host& host, std::string directory);
  // Without close() or keepAfterFailure(), removes the new ledger begun:
  // the old one stays as it was.
  ~SavedLedger();
  SavedLedger(const SavedLedger&) = delete;
  SavedLedger& operator=(const SavedLedger&) = delete;

  // Creates the ledger file when missing and loads its lines; 76 when the
  // directory is missing, 14 when the file holds more than kLargestTextFile
  // bytes.
  void load();
  // Counts keys of messages that a run which was killed archived after the
  // ledger was loaded as recorded in the ledger too.
  // REQUIRES: load() has run, openOutput() has not.
  void addArchivedKeys(const std::vector<std::string>& keys);
  // Opens the new ledger; 75 when the ledger is read-only, 70 when it may
  // not be written. REQUIRES: load() has run.
  void openOutput();
  // Whether the key was recorded in the ledger as loaded.
  bool contains(std::string_view key) const;
  // The place of the key's line among the lines this run reserved that the
  // ledger as loaded did not hold, counted from 0 in the order first
  // reserved; nullopt when the key's line is not one of them. Places stay
  // as they are for the whole run.
  std::optional<uint32_t> newLinePlace(std::string_view key) const;
  // Error 14 unless the key can be recorded with the lines of the keys
  // reserved still no more than kLargestTextFile file bytes, line ends
  // included, so that the next run can load them. Old lines never stand in
  // the way: they make room.
  void requireRoomFor(std::string_view key);
  // Counts the key's line among the lines reserved, as the next one that
  // recordReserved() records. REQUIRES: requireRoomFor(key) passed.
  void reserve(std::string_view key);
  // Records the oldest key reserved and not yet recorded. A key reserved
  // and never recorded is left out of the new ledger unless it was in the
  // ledger as loaded, where it keeps its old place. Never throws.
  // REQUIRES: such a key.
  void recordReserved() noexcept { ++recorded_; }
  // Writes out the new ledger with the old one's permissions and puts it
  // in the old one's place, or, when the old file holds it byte for byte
  // already, leaves that file and makes it durable; throws the system's
  // failure when it cannot, the old one then staying as it was. A run that a
  // signal stopped closes so too: the messages it did not visit keep their old
  // lines.
  void close();
  // After a failure, when close() did not complete: does what close() does,
  // quietly. Returns whether it did: false when openOutput() never ran, when
  // close() completed, or when the ledger could not be written, the old one
  // then staying as it was. Only the run's failure guard calls it, once the
  // records the keys name are durable.
  bool keepAfterFailure() noexcept;

  // The loaded lines and the keys the journal gave, each followed by
  // kListMark.
  const std::string& text() const { return entries_.text(); }
  // The ledger file, once load() has found it.
  const std::string& path() const { return path_; }

 private:
  // A line's number: the loaded lines first, in file order, then the lines
  // first reserved in this run.
  using LineId = uint32_t;
  static constexpr LineId kNoLine = UINT32_MAX;
  // What firstReserved_ holds for a line never reserved, and for a loaded
  // line that repeats an earlier one.
  static constexpr uint32_t kNotReserved = UINT32_MAX;
  static constexpr uint32_t kRepeated = UINT32_MAX - 1;

  // Adds line after the loaded ones. REQUIRES: no key reserved yet.
  void addLoadedLine(std::string_view line);
  // The bytes of the line id, valid until the next line is added.
  std::string_view lineAt(LineId id) const;
  // The line of the key looked up last, and its number (kNoLine for a line
  // the ledger does not know): a message's key is looked up, checked and
  // reserved in turn, and its line is made and found once.
  const std::string& lineFor(std::string_view key) const;
  // The hash by which a line is placed in the index.
  static size_t hashOf(std::string_view line);
  // The slot that holds line, or the free slot where the search for it
  // ends. REQUIRES: slots_ not empty; hash == hashOf(line).
  size_t probe(std::string_view line, size_t hash) const;
  // The number of line, or kNoLine. REQUIRES: hash == hashOf(line).
  LineId find(std::string_view line, size_t hash) const;
  // Enters the line id in the index, which grows when it must.
  // REQUIRES: find(lineAt(id)) == kNoLine; hash == hashOf(lineAt(id)).
  void index(LineId id, size_t hash);
  // Puts the line id in the first free slot from its own. REQUIRES: a free
  // slot, find(lineAt(id)) == kNoLine and hash == hashOf(lineAt(id)).
  void place(LineId id, size_t hash);
  // Whether the ledger file as loaded, still under its name and unchanged,
  // holds the new ledger byte for byte.
  bool loadedFileHoldsTheNewLedger() const;
  // Writes out the new ledger through write(offset, bytes), in pieces, so
  // that a run out of memory still keeps its ledger. Returns false when a
  // write does.
  bool writeLines(
      const std::function<bool(uint64_t, std::string_view)>& write) const;

  Host& host_;
  std::string directory_;
  std::string path_;
  // The loaded lines and the keys found in the journal, each followed by
  // the mark, looked up as the lists are.
  MarkedText entries_{kListMark};
  // Where each line of entries_ ends, at its mark; of them, the first
  // loadedCount_ are the ledger file's.
  std::vector<uint32_t> lineEnds_;
  size_t loadedCount_ = 0;
  // The lines first reserved in this run that the ledger as loaded did not
  // hold.
  LedgerLines newLines_;
  // An open-addressed table of line numbers plus one (0 is a free slot),
  // one for each different line; its size is a power of two.
  std::vector<LineId> slots_;
  size_t indexed_ = 0;
  // For each line, the reservation that reserved it first.
  std::vector<uint32_t> firstReserved_;
  // The line of each key reserved, in order; the first recorded_ of them
  // are recorded.
  std::vector<LineId> reserved_;
  size_t recorded_ = 0;
  // The file bytes of the different lines reserved.
  size_t reservedSize_ = 0;
  FileStatus loadedStatus_;
  // The ledger file as loaded, until the new ledger takes its place.
  std::unique_ptr<File> loaded_;
  std::unique_ptr<File> output_;
  std::string outputPath_;
  mutable bool lineKnown_ = false;
  mutable std::string lineKey_;
  // Whether lineKey_ is the key's line too; lineOfKey_ holds it otherwise.
  mutable bool keyIsLine_ = true;
  mutable std::string lineOfKey_;
  mutable LineId idOfKey_ = kNoLine;
  mutable size_t hashOfKey_ = 0;
  // The line that follows the one the last key found.
  mutable size_t nextGuess_ = 0;
};

}  // namespace arklet
