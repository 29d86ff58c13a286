#include "lists/saved_ledger.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "host/errno_map.h"
#include "host/remedy.h"
#include "host/run_failure.h"
#include "textfile/text_reader.h"

namespace arklet {

namespace {

constexpr char kEscape = 0x10;
// Stands between a kept line that ends in LF and its line end: read back,
// a CR right after a LF would stay in the line. The NUL is dropped then.
constexpr char kNul = '\0';

bool needsEscape(char c) {
  return c == '\0' || c == '\r' || c == '\n' || c == '\x1A';
}

// The file bytes a kept line takes: its bytes, the NUL that a line ending
// in LF gets before its line end, and CR LF. A recorded line never ends in
// LF.
size_t writtenSize(std::string_view line) {
  return line.size() + (line.ends_with('\n') ? 1 : 0) + kLineEnd.size();
}

// The line of key into line, whose storage is reused.
void assignLedgerLine(std::string& line, std::string_view key) {
  const bool plain = std::none_of(key.begin(), key.end(), needsEscape);
  if (plain) {
    line.assign(key);
    return;
  }
  line.clear();
  line.reserve(key.size() + 8);
  for (char c : key) {
    if (needsEscape(c) || c == kEscape) {
      line += kEscape;
      line += char(c + 0x40);
    } else {
      line += c;
    }
  }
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

SavedLedger::LineState& SavedLedger::stateOf(std::string_view line) {
  if (const auto found = lines_.find(line); found != lines_.end()) {
    return found->second;
  }
  return lines_.try_emplace(std::string(line)).first->second;
}

void SavedLedger::keep(const std::string& line) {
  keptSize_ += writtenSize(line);
  ++stateOf(line).keptCopies;
  keptLines_.push_back(line);
}

void SavedLedger::load() {
  path_ =
      directory_ + host_.resolveName(directory_, std::string(kLedgerFileName));
  // The reader refuses a file beyond kLargestTextFile bytes, the most that
  // the ledger may hold.
  TextReader reader = openListReader(host_, path_, LineEnds::CarriageReturn,
                                     remedy::ledgerTooLarge());
  entries_.clear();
  TextLine line;
  while (!reader.atEnd()) {
    reader.readLine(line);
    entries_.add(line);
    keep(line);
  }
  loaded_ = reader.release();
  loadedStatus_ = loaded_->status();
}

void SavedLedger::addArchivedKeys(const std::vector<std::string>& keys) {
  // These keys stand for the lines the killed run would have written; the
  // room kept for the next run covers them. They are looked up in the
  // loaded text as it stands and joined to it afterwards, so that its index
  // is made once.
  std::vector<std::string> added;
  for (const std::string& key : keys) {
    std::string line = ledgerLineFor(key);
    if (entries_.contains(line)) continue;
    if (const auto found = lines_.find(line);
        found != lines_.end() && found->second.keptCopies > 0) {
      continue;
    }
    keep(line);
    added.push_back(std::move(line));
  }
  for (const std::string& line : added) entries_.add(line);
}

void SavedLedger::openOutput() {
  // A ledger that may not be rewritten is found before anything is
  // scanned; the new lines go to a file beside it that takes its place at
  // close(), so a run that is killed leaves the old ledger whole.
  loaded_->requireWritable();
  loaded_.reset();
  output_ = host_.createAnew(directory_ + std::string(kNewLedgerFileName));
  outputPath_ = output_->path();
}

bool SavedLedger::contains(std::string_view key) const {
  return holdsLine(lineFor(key));
}

bool SavedLedger::holdsLine(std::string_view line) const {
  return entries_.contains(line);
}

size_t SavedLedger::sizeAfterRecording(const std::string& line) const {
  size_t size = keptSize_ + writtenSize(line);
  // The first recording of a kept line takes the place of its copies.
  if (const auto found = lines_.find(line);
      found != lines_.end() &&
      found->second.firstReserved == LineState::kNotReserved) {
    size -= found->second.keptCopies * writtenSize(line);
  }
  return size;
}

void SavedLedger::keepOnlyRemaining() {
  pruned_ = true;
  const std::vector<std::string> keys = remainingKeys_();
  keptLines_.clear();
  for (auto& [line, state] : lines_) state.keptCopies = 0;
  keptSize_ = reservedLines_.text(reservedLines_.size()).size();
  // A message that is still there keeps its key; a loaded line that no
  // such message needs belongs to a message removed since, and a completed
  // run would drop it too.
  for (const std::string& key : keys) {
    const std::string& line = lineFor(key);
    if (!holdsLine(line)) continue;
    const auto found = lines_.find(line);
    if (found != lines_.end() &&
        (found->second.firstReserved != LineState::kNotReserved ||
         found->second.keptCopies > 0)) {
      continue;
    }
    keep(line);
  }
}

const std::string& SavedLedger::lineFor(std::string_view key) const {
  if (!lineKnown_ || key != lineKey_) {
    lineKey_.assign(key);
    assignLedgerLine(lineOfKey_, key);
    lineKnown_ = true;
  }
  return lineOfKey_;
}

void SavedLedger::requireRoomFor(std::string_view key) {
  const std::string& line = lineFor(key);
  if (sizeAfterRecording(line) <= kLargestTextFile) return;
  if (!pruned_ && remainingKeys_) {
    keepOnlyRemaining();
    if (sizeAfterRecording(line) <= kLargestTextFile) return;
  }
  throw RunFailure(error::kOutOfStringSpace, "no room for another key", path_,
                   "the next run could not load more than " +
                       std::to_string(kLargestTextFile) + " bytes of it",
                   remedy::ledgerFull());
}

void SavedLedger::reserve(std::string_view key) {
  const std::string& line = lineFor(key);
  // The line's bytes join the room kept; at its first reservation they
  // take the place of its kept copies. One lookup of the line.
  keptSize_ += writtenSize(line);
  LineState& state = stateOf(line);
  if (state.firstReserved == LineState::kNotReserved) {
    keptSize_ -= state.keptCopies * writtenSize(line);
    state.firstReserved = reservedLines_.size();
  }
  reservedLines_.add(line);
}

void SavedLedger::close() {
  if (!output_) return;
  output_->writeAt(0, reservedLines_.text(recorded_));
  if (!output_->takePermissionsOf(loadedStatus_)) {
    throwSystemFailure(errno, FileOperation::Write,
                       "cannot set the permissions of", outputPath_);
  }
  output_->sync();
  host_.replaceFile(outputPath_, path_);
  output_.reset();
}

void SavedLedger::closeUnfinished() {
  if (!output_) return;
  errno = 0;
  if (!keepAfterFailure()) {
    throwSystemFailure(errno != 0 ? errno : EIO, FileOperation::Write,
                       "cannot replace", path_);
  }
}

bool SavedLedger::keepAfterFailure() noexcept {
  if (!output_) return false;
  // The run failed after the new ledger was begun. It gets the keys
  // recorded so far and then every loaded line still needed, so no message
  // is archived a second time because of the failure. A CR right after a LF
  // belongs to the line, so a loaded line that ends in LF gets a NUL before
  // its CR LF: the NUL is dropped on reading and lets the CR end the line,
  // as it did in the old file. Written in pieces, so that a run out of
  // memory still keeps its ledger.
  const std::unique_ptr<File> output = std::move(output_);
  std::array<char, 4096> chunk{};
  size_t used = 0;
  uint64_t offset = 0;
  bool written = output->truncateQuietly(0);
  auto flush = [&] {
    written = written && output->writeAtQuietly(
                             offset, std::string_view(chunk.data(), used));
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
  // The keys recorded; a loaded line that only a key reserved and never
  // recorded had made unneeded is needed again, once.
  const size_t reserved = reservedLines_.size();
  const size_t stayed = recorded_;
  append(reservedLines_.text(stayed));
  for (const std::string& line : keptLines_) {
    LineState& state = lines_.find(line)->second;
    if (state.firstReserved != LineState::kNotReserved) {
      if (state.firstReserved < stayed || state.keptAgain) continue;
      state.keptAgain = true;
    }
    append(line);
    if (!line.empty() && line.back() == '\n')
      append(std::string_view(&kNul, 1));
    append(kLineEnd);
  }
  // A message whose key was reserved and never recorded, that was in the
  // ledger as loaded and whose line is no longer among the kept ones, keeps
  // its key.
  for (size_t i = stayed; i < reserved; ++i) {
    const std::string_view line = reservedLines_[i];
    const LineState& state = lines_.find(line)->second;
    if (state.firstReserved != i || state.keptCopies > 0 || !holdsLine(line)) {
      continue;
    }
    append(line);
    append(kLineEnd);
  }
  flush();
  written = written && output->takePermissionsOf(loadedStatus_) &&
            output->syncQuietly();
  if (written && host_.replaceFileQuietly(outputPath_, path_)) return true;
  const int err = errno;
  host_.removeQuietly(outputPath_);
  errno = err;
  return false;
}

}  // namespace arklet
