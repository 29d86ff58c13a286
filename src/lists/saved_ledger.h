// The ledger of archived messages: MSGDUPE.AKL in the netmail directory, one
// message key per line. Each run loads it whole, then writes it anew with
// the keys of the messages it visits.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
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

// Ledger lines one after another, each ended in CR LF, as the ledger file
// holds them: one text for all of them, however many a run records.
class LedgerLines {
 public:
  void add(std::string_view line) {
    text_ += line;
    text_ += "\r\n";
    ends_.push_back(text_.size());
  }
  size_t size() const { return ends_.size(); }
  // The line without its line end; valid until the next add().
  std::string_view operator[](size_t i) const {
    const size_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(text_).substr(begin, ends_[i] - begin - 2);
  }
  // The first count lines with their line ends, as they are written out.
  std::string_view text(size_t count) const {
    return std::string_view(text_).substr(0, count == 0 ? 0 : ends_[count - 1]);
  }

 private:
  std::string text_;
  std::vector<size_t> ends_;
};

class SavedLedger {
 public:
  // The keys of the messages that the run has still to visit, read from
  // their headers.
  using RemainingKeys = std::function<std::vector<std::string>()>;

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
  // Error 14 unless the key can be recorded with every ledger that this
  // run may leave, completed or failed, still small enough for the next run
  // to load: no more than kLargestTextFile bytes, line ends included. Asks
  // remainingKeys, once, which loaded lines are still needed when the lines
  // of messages that are gone would be in the way.
  void requireRoomFor(std::string_view key);
  // Counts the key's line in the room of every ledger this run may leave,
  // as the next one that recordReserved() records. REQUIRES:
  // requireRoomFor(key) passed.
  void reserve(std::string_view key);
  // Records the oldest key reserved and not yet recorded as one line of the
  // new ledger. A key reserved and never recorded is left out of it; when
  // it was in the ledger as loaded, a failed run still keeps it. Never
  // throws. REQUIRES: such a key.
  void recordReserved() noexcept { ++recorded_; }
  // Writes out the new ledger with the old one's permissions and owner and
  // puts it in the old one's place.
  void close();
  // Ends a run that was stopped before it visited every message: puts the
  // ledger that keepAfterFailure() would in the old one's place, so that
  // the messages not visited keep their loaded lines. Throws the system's
  // failure when it cannot; the old ledger then stays as it was.
  void closeUnfinished();
  // After a failure, when close() did not complete: puts a ledger of every
  // loaded line still needed and every recorded key in the old one's place.
  // Returns whether it did: false when openOutput() never ran, when close()
  // completed, or when the ledger could not be written, the old one then
  // staying as it was. Only the run's failure guard calls it, once the
  // records the keys name are durable.
  bool keepAfterFailure() noexcept;

  // Where to learn, when room runs short, which messages are still there.
  void setRemainingKeys(RemainingKeys remainingKeys) {
    remainingKeys_ = std::move(remainingKeys);
  }
  // The loaded lines, each followed by kListMark.
  const std::string& text() const { return entries_.text(); }
  // The ledger file, once load() has found it.
  const std::string& path() const { return path_; }

 private:
  // What the ledger knows of one line.
  struct LineState {
    static constexpr size_t kNotReserved = SIZE_MAX;
    // How often keptLines_ holds it.
    size_t keptCopies = 0;
    // Where it stands first among the reserved lines.
    size_t firstReserved = kNotReserved;
    // Whether keepAfterFailure() has put it back already.
    bool keptAgain = false;
  };
  // Looks lines up by view, without a string made for each lookup.
  struct LineHash {
    // The standard library looks for this name.
    using is_transparent = void;  // NOLINT(readability-identifier-naming)
    size_t operator()(std::string_view line) const {
      return std::hash<std::string_view>{}(line);
    }
  };

  // Adds line to the lines a failed run keeps.
  // REQUIRES: line has not been recorded.
  void keep(const std::string& line);
  // Keeps only the loaded lines that the messages still to be visited need.
  void keepOnlyRemaining();
  // The size, in file bytes, of what a failed run leaves once line is
  // recorded.
  size_t sizeAfterRecording(const std::string& line) const;
  // Whether line, followed by the mark, stands in the loaded text.
  bool holdsLine(std::string_view line) const;
  // The line of key: a message's key is looked up, checked and recorded in
  // turn, and its line is made once.
  const std::string& lineFor(std::string_view key) const;
  // The state of line, made when the ledger does not know it yet.
  LineState& stateOf(std::string_view line);

  Host& host_;
  std::string directory_;
  std::string path_;
  MarkedText entries_{kListMark};
  FileStatus loadedStatus_;
  std::unique_ptr<File> loaded_;  // until openOutput() has checked it
  // The loaded lines a failed run keeps, in file order, and every line the
  // ledger has kept or recorded.
  std::vector<std::string> keptLines_;
  std::unordered_map<std::string, LineState, LineHash, std::equal_to<>> lines_;
  // The lines of the keys reserved, in order; the first recorded_ of them
  // are recorded.
  LedgerLines reservedLines_;
  size_t recorded_ = 0;
  // The file bytes a failed run would leave: each reserved line and each
  // kept line not reserved, with its line end.
  size_t keptSize_ = 0;
  RemainingKeys remainingKeys_;
  bool pruned_ = false;
  std::unique_ptr<File> output_;
  std::string outputPath_;
  mutable bool lineKnown_ = false;
  mutable std::string lineKey_;
  mutable std::string lineOfKey_;
};

}  // namespace arklet
