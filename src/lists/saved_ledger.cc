#include "lists/saved_ledger.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>

#include "host/errno_map.h"
#include "host/remedy.h"
#include "host/run_failure.h"
#include "textfile/plain_bytes.h"
#include "textfile/text_reader.h"

namespace arklet {

namespace {

constexpr char kEscape = 0x10;
// Stands between a kept line that ends in LF and its line end: read back,
// a CR right after a LF would stay in the line. The NUL is dropped then.
constexpr char kNul = '\0';

// The file bytes a kept line takes: its bytes, the NUL that a line ending
// in LF gets before its line end, and CR LF. A recorded line never ends in
// LF.
size_t writtenSize(std::string_view line) {
  return line.size() + (line.ends_with('\n') ? 1 : 0) + kLineEnd.size();
}

// The line of key into line, whose storage is reused; returns whether the
// key is its own line.
bool assignLedgerLine(std::string& line, std::string_view key) {
  // Nearly every key is its own line: the copy finds out, in the one pass
  // that makes it, whether a byte needs its escape.
  line.resize(key.size());
  if (copyPlainBytes(key.data(), key.size(), key.size(), line.data()) ==
      key.size()) {
    return true;
  }
  line.clear();
  line.reserve(key.size() + 8);
  for (char c : key) {
    if (endsPlainBytes(c) || c == kEscape) {
      line += kEscape;
      line += char(c + 0x40);
    } else {
      line += c;
    }
  }
  return false;
}

}  // namespace

std::string ledgerLineFor(std::string_view key) {
  std::string line;
  assignLedgerLine(line, key);
  return line;
}

SavedLedger::SavedLedger(Host& host, std::string directory)
    : host_(host), directory_(std::move(directory)) {}

SavedLedger::~SavedLedger() {
  // The failure guard has kept a ledger if the run's records allowed it.
  if (output_) host_.removeQuietly(outputPath_);
}

std::string_view SavedLedger::lineAt(LineId id) const {
  if (id >= lineEnds_.size()) return newLines_[id - lineEnds_.size()];
  const uint32_t begin = id == 0 ? 0 : lineEnds_[id - 1] + 1;
  return std::string_view(entries_.text()).substr(begin, lineEnds_[id] - begin);
}

size_t SavedLedger::hashOf(std::string_view line) {
  return std::hash<std::string_view>{}(line);
}

size_t SavedLedger::probe(std::string_view line, size_t hash) const {
  const size_t mask = slots_.size() - 1;
  size_t at = hash & mask;
  while (slots_[at] != 0 && lineAt(slots_[at] - 1) != line) {
    at = (at + 1) & mask;
  }
  return at;
}

SavedLedger::LineId SavedLedger::find(std::string_view line,
                                      size_t hash) const {
  if (slots_.empty()) return kNoLine;
  const LineId slot = slots_[probe(line, hash)];
  return slot == 0 ? kNoLine : slot - 1;
}

void SavedLedger::index(LineId id, size_t hash) {
  // Kept at most half full, so that a miss ends soon.
  if (2 * (indexed_ + 1) > slots_.size()) {
    std::vector<LineId> old(std::max<size_t>(16, 2 * slots_.size()), 0);
    old.swap(slots_);
    for (const LineId slot : old) {
      if (slot != 0) place(slot - 1, hashOf(lineAt(slot - 1)));
    }
  }
  place(id, hash);
  ++indexed_;
}

void SavedLedger::place(LineId id, size_t hash) {
  const size_t mask = slots_.size() - 1;
  size_t at = hash & mask;
  while (slots_[at] != 0) at = (at + 1) & mask;
  slots_[at] = id + 1;
}

void SavedLedger::addLoadedLine(std::string_view line) {
  const size_t hash = hashOf(line);
  const bool repeated = find(line, hash) != kNoLine;
  entries_.add(line);
  lineEnds_.push_back(uint32_t(entries_.text().size() - 1));
  firstReserved_.push_back(repeated ? kRepeated : kNotReserved);
  if (!repeated) index(LineId(lineEnds_.size() - 1), hash);
}

void SavedLedger::load() {
  path_ =
      directory_ + host_.resolveName(directory_, std::string(kLedgerFileName));
  // The reader refuses a file beyond kLargestTextFile bytes, the most that
  // the ledger may hold.
  TextReader reader = openListReader(host_, path_, LineEnds::CarriageReturn,
                                     remedy::ledgerTooLarge());
  // The status now gives the room the text takes; the new ledger takes its
  // permissions.
  loadedStatus_ = reader.fileStatus();
  entries_.reserve(size_t(std::min(loadedStatus_.size, kLargestTextFile)));
  TextLine scratch;
  while (!reader.atEnd()) {
    entries_.add(reader.nextLine(scratch));
    lineEnds_.push_back(uint32_t(entries_.text().size() - 1));
  }
  loadedCount_ = lineEnds_.size();
  loaded_ = reader.release();
  // The index is made in one pass, at the size it needs; a line that
  // repeats an earlier one stays out of it.
  slots_.assign(std::max<size_t>(16, std::bit_ceil(2 * loadedCount_ + 1)), 0);
  firstReserved_.assign(loadedCount_, kNotReserved);
  for (LineId id = 0; id < loadedCount_; ++id) {
    // Where the search for the line ends: at the earlier line it repeats,
    // or at the free slot that takes it.
    const size_t at = probe(lineAt(id), hashOf(lineAt(id)));
    if (slots_[at] != 0) {
      firstReserved_[id] = kRepeated;
      continue;
    }
    slots_[at] = id + 1;
    ++indexed_;
  }
}

void SavedLedger::addArchivedKeys(const std::vector<std::string>& keys) {
  // These keys stand for the lines the killed run would have written. They
  // are looked up in the loaded text as it stands and joined to it
  // afterwards, so that its index is made once.
  std::vector<std::string> added;
  for (const std::string& key : keys) {
    std::string line = ledgerLineFor(key);
    if (find(line, hashOf(line)) != kNoLine || entries_.contains(line)) {
      continue;
    }
    added.push_back(std::move(line));
  }
  for (const std::string& line : added) {
    if (find(line, hashOf(line)) == kNoLine) addLoadedLine(line);
  }
  lineKnown_ = false;
}

void SavedLedger::openOutput() {
  // A ledger that may not be rewritten is found before anything is
  // scanned; the new lines go to a file beside it that takes its place at
  // close(), so a run that is killed leaves the old ledger whole.
  loaded_->requireWritable();
  output_ = host_.createAnew(directory_ + std::string(kNewLedgerFileName));
  outputPath_ = output_->path();
}

const std::string& SavedLedger::lineFor(std::string_view key) const {
  if (!lineKnown_ || key != lineKey_) {
    // The key is kept to know it when it is looked up again. Nearly every
    // key is its own line, which then keeps it: one copy serves both.
    keyIsLine_ = assignLedgerLine(lineKey_, key);
    if (!keyIsLine_) {
      lineOfKey_.swap(lineKey_);
      lineKey_.assign(key);
    }
    const std::string& line = keyIsLine_ ? lineKey_ : lineOfKey_;
    // A run over known messages meets their keys in the order of the
    // ledger it left: the line after the last one found is tried first.
    if (nextGuess_ < lineEnds_.size() &&
        firstReserved_[nextGuess_] != kRepeated &&
        lineAt(LineId(nextGuess_)) == line) {
      idOfKey_ = LineId(nextGuess_);
    } else {
      hashOfKey_ = hashOf(line);
      idOfKey_ = find(line, hashOfKey_);
    }
    if (idOfKey_ != kNoLine) nextGuess_ = size_t{idOfKey_} + 1;
    lineKnown_ = true;
  }
  return keyIsLine_ ? lineKey_ : lineOfKey_;
}

bool SavedLedger::contains(std::string_view key) const {
  const std::string& line = lineFor(key);
  // A loaded line of its own answers at once; otherwise the key may still
  // be the tail of one, or span several.
  if (idOfKey_ != kNoLine && idOfKey_ < lineEnds_.size()) return true;
  return entries_.contains(line);
}

std::optional<uint32_t> SavedLedger::newLinePlace(std::string_view key) const {
  lineFor(key);
  if (idOfKey_ == kNoLine || idOfKey_ < lineEnds_.size()) return std::nullopt;
  return uint32_t(idOfKey_ - lineEnds_.size());
}

void SavedLedger::requireRoomFor(std::string_view key) {
  const std::string& line = lineFor(key);
  if (idOfKey_ != kNoLine && firstReserved_[idOfKey_] < kRepeated) return;
  if (reservedSize_ + writtenSize(line) <= kLargestTextFile) return;
  throw RunFailure(error::kOutOfStringSpace, "no room for another key", path_,
                   "the next run could not load more than " +
                       std::to_string(kLargestTextFile) + " bytes of it",
                   remedy::ledgerFull());
}

void SavedLedger::reserve(std::string_view key) {
  const std::string& line = lineFor(key);
  const auto reservation = uint32_t(reserved_.size());
  if (idOfKey_ == kNoLine) {
    newLines_.add(line);
    idOfKey_ = LineId(lineEnds_.size() + newLines_.size() - 1);
    firstReserved_.push_back(kNotReserved);
    index(idOfKey_, hashOfKey_);
  }
  if (firstReserved_[idOfKey_] == kNotReserved) {
    firstReserved_[idOfKey_] = reservation;
    reservedSize_ += writtenSize(line);
  }
  reserved_.push_back(idOfKey_);
}

bool SavedLedger::writeLines(
    const std::function<bool(uint64_t, std::string_view)>& write) const {
  std::array<char, 4096> chunk{};
  size_t used = 0;
  uint64_t offset = 0;
  bool written = true;
  auto flush = [&] {
    written = written && write(offset, std::string_view(chunk.data(), used));
    offset += used;
    used = 0;
  };
  auto append = [&](std::string_view bytes) {
    while (!bytes.empty()) {
      const size_t n = std::min(bytes.size(), chunk.size() - used);
      std::memcpy(chunk.data() + used, bytes.data(), n);
      used += n;
      bytes.remove_prefix(n);
      if (used == chunk.size()) flush();
    }
  };
  // A CR right after a LF belongs to the line, so a loaded line that ends
  // in LF gets a NUL before its CR LF: the NUL is dropped on reading and
  // lets the CR end the line, as it did in the old file.
  auto appendLine = [&](std::string_view line) {
    append(line);
    if (line.ends_with('\n')) append(std::string_view(&kNul, 1));
    append(kLineEnd);
  };
  size_t size = 0;
  for (size_t i = 0; i < recorded_; ++i) {
    const LineId id = reserved_[i];
    if (firstReserved_[id] != i) continue;
    appendLine(lineAt(id));
    size += writtenSize(lineAt(id));
  }
  // The old lines not recorded, the journal's first, as long as they fit.
  const auto keepOld = [&](LineId id) {
    if (firstReserved_[id] < recorded_ || firstReserved_[id] == kRepeated) {
      return true;
    }
    const std::string_view line = lineAt(id);
    if (size + writtenSize(line) > kLargestTextFile) return false;
    appendLine(line);
    size += writtenSize(line);
    return true;
  };
  bool room = true;
  for (size_t id = loadedCount_; room && id < lineEnds_.size(); ++id) {
    room = keepOld(LineId(id));
  }
  for (size_t id = 0; room && id < loadedCount_; ++id) {
    room = keepOld(LineId(id));
  }
  flush();
  return written;
}

bool SavedLedger::loadedFileHoldsTheNewLedger() const {
  // Only the loaded lines, each once, with the recorded ones first in
  // their old order, can make the loaded file again.
  if (newLines_.size() != 0 || lineEnds_.size() != loadedCount_) return false;
  size_t next = 0;
  for (size_t i = 0; i < recorded_; ++i) {
    const LineId id = reserved_[i];
    if (firstReserved_[id] == i && id != next++) return false;
  }
  if (std::any_of(firstReserved_.begin(), firstReserved_.end(),
                  [](uint32_t first) { return first == kRepeated; })) {
    return false;
  }
  // The same file under the name, unchanged since the load, and the same
  // bytes: a file that the reading mended (a lone CR, a NUL) is rewritten.
  const std::optional<FileStatus> named = host_.namedStatus(path_);
  if (!named || !named->sameFileAs(loadedStatus_) ||
      named->size != loadedStatus_.size ||
      named->modified != loadedStatus_.modified) {
    return false;
  }
  std::string held;
  uint64_t compared = 0;
  const bool same = writeLines(
      [this, &held, &compared](uint64_t offset, std::string_view bytes) {
        held.resize(bytes.size());
        size_t got = 0;
        if (loaded_->tryReadAt(offset, held.data(), bytes.size(), got) != 0 ||
            got != bytes.size() || held != bytes) {
          return false;
        }
        compared += got;
        return true;
      });
  return same && compared == loadedStatus_.size;
}

void SavedLedger::close() {
  if (!output_) return;
  if (loadedFileHoldsTheNewLedger()) {
    // A run that found every message known, in the ledger's order, leaves
    // the ledger as it was: nothing is written. The file is made durable as
    // a new one would be, since the journal's end may count on it, and
    // costs nothing when it is so already.
    loaded_->sync();
    host_.removeQuietly(outputPath_);
    host_.syncDirectory(directory_);
    output_.reset();
    loaded_.reset();
    return;
  }
  writeLines([this](uint64_t offset, std::string_view bytes) {
    output_->writeAt(offset, bytes);
    return true;
  });
  if (!output_->takePermissionsOf(loadedStatus_)) {
    throwSystemFailure(errno, FileOperation::Write,
                       "cannot set the permissions of", outputPath_);
  }
  output_->sync();
  host_.replaceFile(outputPath_, path_);
  output_.reset();
  loaded_.reset();
}

bool SavedLedger::keepAfterFailure() noexcept {
  if (!output_) return false;
  const std::unique_ptr<File> output = std::move(output_);
  bool written = output->truncateQuietly(0) &&
                 writeLines([&output](uint64_t offset, std::string_view bytes) {
                   return output->writeAtQuietly(offset, bytes);
                 });
  written = written && output->takePermissionsOf(loadedStatus_) &&
            output->syncQuietly();
  if (written && host_.replaceFileQuietly(outputPath_, path_)) return true;
  const int err = errno;
  host_.removeQuietly(outputPath_);
  errno = err;
  return false;
}

}  // namespace arklet
