#include "archive/archive_journal.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "host/errno_map.h"
#include "host/remedy.h"
#include "host/run_failure.h"
#include "textfile/text_reader.h"

namespace arklet {

namespace {

constexpr std::string_view kStartLine = "\x03\x03\x03\x03\r\n";
constexpr char kEndOfText = 0x1A;
constexpr std::string_view kHex = "0123456789abcdef";
// The room records are first given: a batch and a typical record behind
// it fit, so that the room is not made again, and what it holds copied,
// while the first batch fills.
constexpr size_t kFirstRecordBytes = kRecordBatchBytes + size_t{16} * 1024;

// The CRC-32 of IEEE 802.3: a torn or damaged entry fails it. Eight bytes
// a step: kCrcTables[0] is the table of one byte, kCrcTables[k] that of a
// byte followed by k zero bytes.
using CrcTables = std::array<std::array<uint32_t, 256>, 8>;

constexpr CrcTables makeCrcTables() {
  CrcTables tables{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) {
      c = (c & 1) != 0 ? 0xEDB88320U ^ (c >> 1) : c >> 1;
    }
    tables[0][n] = c;
  }
  for (size_t k = 1; k < tables.size(); ++k) {
    const std::array<uint32_t, 256>& shorter = tables[k - 1];
    for (size_t n = 0; n < 256; ++n) {
      tables[k][n] = tables[0][shorter[n] & 0xFF] ^ (shorter[n] >> 8);
    }
  }
  return tables;
}

constexpr CrcTables kCrcTables = makeCrcTables();

}  // namespace

// Eight bytes a step, and four then, since every record's K entry is summed
// as it is made.
uint32_t entryChecksum(std::string_view bytes) {
  const auto& t = kCrcTables;
  auto byte = [bytes](size_t i) -> uint32_t {
    return static_cast<unsigned char>(bytes[i]);
  };
  // Four bytes, the first lowest: where memory holds numbers so, in one
  // load.
  auto word = [bytes, byte](size_t i) -> uint32_t {
    if constexpr (std::endian::native == std::endian::little) {
      uint32_t w = 0;
      std::memcpy(&w, bytes.data() + i, sizeof w);
      return w;
    }
    return byte(i) | byte(i + 1) << 8 | byte(i + 2) << 16 | byte(i + 3) << 24;
  };
  uint32_t c = 0xFFFFFFFFU;
  size_t i = 0;
  for (; bytes.size() - i >= 8; i += 8) {
    c ^= word(i);
    c = t[7][c & 0xFF] ^ t[6][(c >> 8) & 0xFF] ^ t[5][(c >> 16) & 0xFF] ^
        t[4][c >> 24] ^ t[3][byte(i + 4)] ^ t[2][byte(i + 5)] ^
        t[1][byte(i + 6)] ^ t[0][byte(i + 7)];
  }
  if (bytes.size() - i >= 4) {
    c ^= word(i);
    c = t[3][c & 0xFF] ^ t[2][(c >> 8) & 0xFF] ^ t[1][(c >> 16) & 0xFF] ^
        t[0][c >> 24];
    i += 4;
  }
  for (; i < bytes.size(); ++i) c = t[0][(c ^ byte(i)) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFU;
}

namespace {

// The two hex digits of every byte.
using HexDigits = std::array<std::array<char, 2>, 256>;

constexpr HexDigits makeHexDigits() {
  HexDigits digits{};
  for (size_t n = 0; n < digits.size(); ++n) {
    digits[n] = {kHex[n >> 4], kHex[n & 0x0F]};
  }
  return digits;
}

constexpr HexDigits kHexDigits = makeHexDigits();

// The most digits a number of an entry takes, and what follows the body
// of every entry: a blank, its checksum and a line end.
constexpr size_t kNumberDigits = 20;
constexpr size_t kEntryEndSize = 10;

// A checksum as it stands in an entry: eight hex digits.
std::array<char, 8> checksumText(uint32_t sum) {
  std::array<char, 8> text{};
  for (size_t i = 0; i < text.size(); ++i) {
    text[text.size() - 1 - i] = kHex[(sum >> (4 * i)) & 0x0F];
  }
  return text;
}

// The eight digits of a value below 100,000,000, one a byte, made at once
// where the bytes of a number lie in memory lowest first: every K entry
// holds the archive's end in decimal.
uint64_t eightDigits(uint64_t value) {
  // Four digits in each half, then two in each quarter, then one in each
  // byte, the most significant first; the multiplications stand for
  // divisions by 100 and by 10, exact below 10,000 and 100.
  const uint64_t fours = value / 10000 | (value % 10000) << 32;
  const uint64_t hundreds =
      (fours * 10486 >> 20) & (uint64_t{0x7F} << 32 | uint64_t{0x7F});
  const uint64_t twos = (fours - 100 * hundreds) << 16 | hundreds;
  const uint64_t tens = (twos * 103 >> 10) & 0x000F000F000F000FULL;
  return (twos - 10 * tens) << 8 | tens;
}

// The parts of an entry, each written at `at`, returning where the next
// part goes: the K entry of every record is made in room set aside for it
// at the end of the entries, with no string of its own.
char* putNumber(char* at, uint64_t value) {
  constexpr uint64_t kEightDigits = 100000000;
  if (std::endian::native != std::endian::little ||
      value >= kEightDigits * kEightDigits) {
    return std::to_chars(at, at + kNumberDigits, value).ptr;
  }
  constexpr uint64_t kZeros = 0x3030303030303030;
  if (value >= kEightDigits) {
    at = putNumber(at, value / kEightDigits);
    const uint64_t digits = eightDigits(value % kEightDigits) | kZeros;
    std::memcpy(at, &digits, 8);
    return at + 8;
  }
  // The leading zeros go, but for the last digit of 0.
  const uint64_t digits = eightDigits(value);
  const int zeros = digits == 0 ? 7 : std::countr_zero(digits) / 8;
  const uint64_t text = (digits | kZeros) >> (8 * zeros);
  std::memcpy(at, &text, 8);
  return at + 8 - zeros;
}

// A key as one blank-free field: "x" and its bytes in hex.
char* putKey(char* at, std::string_view key) {
  *at++ = 'x';
  // Both digits of a byte in one copy, four bytes a step.
  auto put = [&key](char* to, size_t i) {
    std::memcpy(to, kHexDigits[static_cast<unsigned char>(key[i])].data(), 2);
  };
  size_t i = 0;
  for (; key.size() - i >= 4; i += 4, at += 8) {
    put(at, i);
    put(at + 2, i + 1);
    put(at + 4, i + 2);
    put(at + 6, i + 3);
  }
  for (; i < key.size(); ++i, at += 2) put(at, i);
  return at;
}

// Ends the entry whose body runs from entry to at.
char* putEntryEnd(const char* entry, char* at) {
  const std::array<char, 8> sum =
      checksumText(entryChecksum(std::string_view(entry, size_t(at - entry))));
  *at++ = ' ';
  at = std::copy(sum.begin(), sum.end(), at);
  *at++ = '\n';
  return at;
}

void appendNumber(std::string& out, uint64_t value) {
  std::array<char, kNumberDigits> digits{};
  out.append(digits.data(), putNumber(digits.data(), value));
}

void appendKey(std::string& out, std::string_view key) {
  const size_t at = out.size();
  out.resize(at + 1 + 2 * key.size());
  putKey(out.data() + at, key);
}

// Ends the entry whose body begins at start of out.
void endEntry(std::string& out, size_t start) {
  const size_t end = out.size();
  out.resize(end + kEntryEndSize);
  putEntryEnd(out.data() + start, out.data() + end);
}

// The entry: its body, a blank, its checksum and a line end.
std::string entry(std::string body) {
  endEntry(body, 0);
  return body;
}

// The most bytes the K entry of a record with a key of that size takes.
size_t keyEntryRoom(size_t keySize) {
  return 2 + kNumberDigits + 2 + 2 * keySize + kEntryEndSize;
}

// Writes at entry the K entry of a whole record with key that ends the
// archive at end, returning where it ends.
char* putKeyEntry(char* const entry, uint64_t end, std::string_view key) {
  char* at = entry;
  *at++ = 'K';
  *at++ = ' ';
  at = putNumber(at, end);
  *at++ = ' ';
  at = putKey(at, key);
  return putEntryEnd(entry, at);
}

// The same for a record noted before that now ends at end: the key field
// of the entry it had stays as it stands.
void appendRenotedKeyEntry(std::string& out, uint64_t end,
                           std::string_view noted) {
  const size_t start = out.size();
  out += "K ";
  appendNumber(out, end);
  // The blank before the key field, and the field, up to the entry's end.
  const size_t field = noted.find(' ', 2);
  out.append(noted.substr(field, noted.size() - kEntryEndSize - field));
  endEntry(out, start);
}

std::string directoryEntry(char type, uint64_t device, uint64_t inode) {
  std::string body(1, type);
  body += ' ';
  appendNumber(body, device);
  body += ' ';
  appendNumber(body, inode);
  return body;
}

struct Identity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const Identity&) const = default;
};

Identity identityOf(const FileStatus& status) {
  return {status.device, status.inode};
}

// Where the records of the run that wrote last went on.
struct Position {
  Identity archive;
  uint64_t start = 0;
  uint64_t size = 0;
};

struct Journal {
  uint64_t validLength = 0;
  std::optional<Position> position;
  std::vector<std::pair<Identity, std::string>> keys;
};

// The fields of one entry, or none when it is torn or damaged.
std::optional<std::vector<std::string_view>> fieldsOf(std::string_view line) {
  const size_t blank = line.rfind(' ');
  if (blank == std::string_view::npos || line.size() - blank != 9) {
    return std::nullopt;
  }
  const std::array<char, 8> sum =
      checksumText(entryChecksum(line.substr(0, blank)));
  if (line.substr(blank + 1) != std::string_view(sum.data(), sum.size())) {
    return std::nullopt;
  }
  std::vector<std::string_view> fields;
  std::string_view body = line.substr(0, blank);
  for (size_t at = 0; at <= body.size();) {
    const size_t next = std::min(body.find(' ', at), body.size());
    fields.push_back(body.substr(at, next - at));
    at = next + 1;
  }
  return fields;
}

std::optional<uint64_t> numberOf(std::string_view field) {
  uint64_t value = 0;
  const auto result =
      std::from_chars(field.data(), field.data() + field.size(), value);
  if (result.ec != std::errc() || result.ptr != field.data() + field.size()) {
    return std::nullopt;
  }
  return value;
}

std::optional<std::string> keyOf(std::string_view field) {
  if (field.empty() || field[0] != 'x' || field.size() % 2 == 0) {
    return std::nullopt;
  }
  std::string key;
  for (size_t i = 1; i < field.size(); i += 2) {
    const size_t high = kHex.find(field[i]);
    const size_t low = kHex.find(field[i + 1]);
    if (high == std::string_view::npos || low == std::string_view::npos) {
      return std::nullopt;
    }
    key += char((high << 4) | low);
  }
  return key;
}

// Reads the entries up to the first one that is torn or damaged: a run
// killed while it wrote an entry leaves one, and nothing after it counts.
Journal parse(std::string_view text) {
  Journal journal;
  std::optional<Identity> run;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    if (end == std::string_view::npos) break;
    const auto fields = fieldsOf(text.substr(at, end - at));
    if (!fields || (*fields)[0].size() != 1) break;
    const std::vector<std::string_view>& f = *fields;
    std::vector<std::optional<uint64_t>> n;
    for (size_t i = 1; i < f.size(); ++i) n.push_back(numberOf(f[i]));
    auto numbers = [&n](size_t count) {
      return n.size() >= count &&
             std::all_of(n.begin(), n.begin() + long(count),
                         [](const auto& v) { return v.has_value(); });
    };
    const char type = f[0][0];
    if (type == 'R' && f.size() == 7 && numbers(6)) {
      run = Identity{*n[0], *n[1]};
      journal.position = Position{{*n[2], *n[3]}, *n[4], *n[5]};
    } else if (type == 'K' && f.size() == 3 && run && numbers(1) &&
               keyOf(f[2])) {
      journal.keys.emplace_back(*run, *keyOf(f[2]));
      journal.position->start = journal.position->size = *n[0];
    } else if (type == 'C' && f.size() == 4 && numbers(2) && keyOf(f[3])) {
      journal.keys.emplace_back(Identity{*n[0], *n[1]}, *keyOf(f[3]));
    } else if (type == 'D' && f.size() == 3 && numbers(2)) {
      const Identity done{*n[0], *n[1]};
      std::erase_if(journal.keys,
                    [&done](const auto& key) { return key.first == done; });
    } else {
      break;
    }
    at = end + 1;
    journal.validLength = at;
  }
  return journal;
}

// Cuts off what a killed run wrote of a record it did not complete, and
// puts back the end-of-text mark it wrote over.
void cutBackTornRecord(Host& host, const std::string& archivePath,
                       const Position& pending) {
  std::unique_ptr<File> archive = host.openIfExists(archivePath);
  // Only a record of ours is cut: the archive must be the one the run
  // wrote, at least as long as it was, and hold at the record's start what
  // the run wrote there: the start line, or as much of it as was written
  // over the end-of-text mark that stood there.
  if (!archive) return;
  const FileStatus status = archive->status();
  if (!(identityOf(status) == pending.archive) ||
      pending.start > pending.size || status.size < pending.size) {
    return;
  }
  std::string head(kStartLine.size(), '\0');
  head.resize(archive->readAt(pending.start, head.data(), head.size()));
  for (size_t i = 0; i < head.size(); ++i) {
    if (head[i] != kStartLine[i] && head[i] != kEndOfText) return;
  }
  std::string mark(size_t(pending.size - pending.start), '\0');
  if (!mark.empty()) {
    mark.resize(archive->readAt(pending.start, mark.data(), mark.size()));
  }
  const bool torn = status.size > pending.size ||
                    mark.find_first_not_of(kEndOfText) != std::string::npos;
  if (!torn) return;
  archive->requireWritable();
  if (!archive->truncateQuietly(pending.size)) {
    throwSystemFailure(errno, FileOperation::Transfer, "cannot cut back",
                       archivePath);
  }
  if (!mark.empty()) {
    archive->writeAt(pending.start, std::string(mark.size(), kEndOfText));
  }
  archive->sync();
}

}  // namespace

ArchiveJournal::ArchiveJournal(Host& host, const FileStatus& netmail)
    : host_(host), netmail_(netmail) {}

std::vector<std::string> ArchiveJournal::recover() {
  archivePath_ = host_.resolveName("", std::string(kArchiveFileName));
  const std::string journalPath(kJournalFileName);
  file_ = host_.openIfExists(journalPath);
  if (!file_) return {};
  // Its notes decide what is cut off the archive and which keys count as
  // recorded: only a journal of this user's, root's or the current
  // directory's owner's is believed.
  if (!host_.trustsOwnerOf(file_->status(), host_.directoryStatus(""))) {
    file_.reset();
    throw RunFailure(error::kPathFileAccessError, "cannot open", journalPath,
                     "owned by another user", remedy::anotherUsersJournal());
  }
  const uint64_t size = file_->size();
  if (size > kLargestTextFile) {
    throw RunFailure(error::kOutOfStringSpace, "too large to read", journalPath,
                     "more than " + std::to_string(kLargestTextFile) + " bytes",
                     remedy::journalTooLarge());
  }
  std::string text(size_t(size), '\0');
  text.resize(file_->readAt(0, text.data(), text.size()));
  const Journal journal = parse(text);

  if (journal.position)
    cutBackTornRecord(host_, archivePath_, *journal.position);

  std::vector<std::string> own;
  std::string others;
  std::string kept;
  const Identity netmail = identityOf(netmail_);
  for (const auto& [dir, key] : journal.keys) {
    std::string body = directoryEntry('C', dir.device, dir.inode);
    body += ' ';
    appendKey(body, key);
    if (dir == netmail) {
      own.push_back(key);
      kept += entry(std::move(body));
    } else {
      others += entry(std::move(body));
    }
  }
  keepsOthers_ = !others.empty();
  if (keepsOthers_) {
    // Made now: the run may be out of memory when it is written.
    doneEntry_ = entry(directoryEntry('D', netmail_.device, netmail_.inode));
    // Written anew with only the keys still needed, so that keys kept for
    // another directory do not make the journal grow from run to run.
    const std::string newPath(kNewJournalFileName);
    std::unique_ptr<File> fresh = host_.createAnew(newPath);
    fresh->writeAt(0, others + kept);
    host_.replaceFile(newPath, journalPath);
    file_ = std::move(fresh);
    end_ = others.size() + kept.size();
  } else {
    // A torn last entry is written over by the next one.
    end_ = journal.validLength;
  }
  return own;
}

void ArchiveJournal::open() {
  if (file_) return;
  file_ = host_.createAnew(std::string(kJournalFileName));
  end_ = 0;
}

void ArchiveJournal::note(std::string_view entries) {
  file_->writeAt(end_, entries);
  end_ += entries.size();
}

void ArchiveJournal::findPosition(uint64_t size) {
  TextWriter writer = appendTo(std::move(archive_), archiveEnd_, size);
  heldStart_ = writer.startOffset();
  heldSize_ = writer.originalSize();
  archive_ = writer.release();
  positioned_ = true;
  if (!archiveEnd_ || heldStart_ != *archiveEnd_ || heldSize_ != *archiveEnd_) {
    open();
    std::string body = directoryEntry('R', netmail_.device, netmail_.inode);
    for (const uint64_t value :
         {archiveStatus_.device, archiveStatus_.inode, heldStart_, heldSize_}) {
      body += ' ';
      appendNumber(body, value);
    }
    note(entry(std::move(body)));
  }
}

void ArchiveJournal::renoteHeld() {
  std::string renoted;
  size_t start = 0;
  for (HeldRecord& record : held_) {
    appendRenotedKeyEntry(
        renoted, heldStart_ + record.end,
        std::string_view(entries_).substr(start, record.entriesEnd - start));
    start = record.entriesEnd;
    record.entriesEnd = renoted.size();
  }
  entries_ = std::move(renoted);
}

void ArchiveJournal::beginRecord() {
  if (archivePath_.empty()) {
    archivePath_ = host_.resolveName("", std::string(kArchiveFileName));
  }
  if (archive_) {
    // One look at the name tells both whether it still names the archive
    // kept open and how long that is now.
    const std::optional<FileStatus> named = host_.namedStatus(archivePath_);
    if (!named || !named->sameFileAs(archiveStatus_)) {
      // Moved away since the last record: the records held go where the
      // earlier ones went, and what went there stays durable.
      writeRecords();
      archive_->syncQuietly();
      archive_.reset();
    } else if (named->size != heldSize_ || !positioned_) {
      // Another program changed it: the records held go behind what it
      // wrote.
      findPosition(named->size);
      renoteHeld();
    }
  }
  if (!archive_) {
    archive_ = host_.openForWriting(archivePath_);
    archiveStatus_ = archive_->status();
    archiveEnd_.reset();
    findPosition(archiveStatus_.size);
  }
  recordStart_ = used_;
}

void ArchiveJournal::writeLineSlowly(
    std::initializer_list<std::string_view> pieces) {
  if (writer_) {
    if (pieces.size() == 1) {
      writer_->writeLine(*pieces.begin());
      return;
    }
    std::string line;
    for (const std::string_view piece : pieces) line += piece;
    writer_->writeLine(line);
    return;
  }
  size_t length = 2;
  for (const std::string_view piece : pieces) length += piece.size();
  putLine(roomFor(length), pieces);
  held(length);
}

void ArchiveJournal::writeLines(std::string_view lines) {
  if (writer_) {
    writer_->writeLines(lines);
    return;
  }
  std::memcpy(roomFor(lines.size()), lines.data(), lines.size());
  held(lines.size());
}

char* ArchiveJournal::roomFor(size_t length) {
  if (used_ + length > room_) growRoom(used_ + length);
  return bytes_.get() + used_;
}

void ArchiveJournal::growRoom(size_t needed) {
  // The bytes go into room made beforehand, not filled first as a growing
  // string would be.
  const size_t room = std::max({needed, 2 * room_, kFirstRecordBytes});
  // NOLINTNEXTLINE(modernize-avoid-c-arrays): room not filled first
  auto larger = std::make_unique_for_overwrite<char[]>(room);
  if (used_ > 0) std::memcpy(larger.get(), bytes_.get(), used_);
  bytes_ = std::move(larger);
  room_ = room;
}

void ArchiveJournal::streamRecord() {
  writeRecords();
  writer_.emplace(std::move(archive_), heldStart_, heldSize_);
  writer_->writeLines(std::string_view(bytes_.get(), used_));
  used_ = 0;
  recordStart_ = 0;
}

void ArchiveJournal::commitRecord(std::string_view key) {
  if (!writer_) {
    ++committed_;
    const size_t start = entriesUsed();
    const size_t room = keyEntryRoom(key.size());
    if (start + room > entries_.size()) {
      // Made larger seldom, so that an entry is written into room made
      // before, not filled first.
      entries_.resize(std::max(start + room, 2 * entries_.size()));
    }
    char* const entry = entries_.data() + start;
    const char* const entryEnd = putKeyEntry(entry, heldStart_ + used_, key);
    held_.push_back({used_, start + size_t(entryEnd - entry)});
    return;
  }
  writer_->finish();
  std::string line(keyEntryRoom(key.size()), '\0');
  line.resize(size_t(putKeyEntry(line.data(), writer_->endOffset(), key) -
                     line.data()));
  note(line);
  archiveEnd_ = heldStart_ = heldSize_ = writer_->endOffset();
  archive_ = writer_->release();
  writer_.reset();
  ++committed_;
  ++kept_;
}

void ArchiveJournal::dropRecord() noexcept {
  if (writer_) {
    archive_ = writer_->restoreAndReleaseQuietly();
    writer_.reset();
    // A file that could not be put back is looked at anew.
    positioned_ = archive_ != nullptr;
    return;
  }
  used_ = recordStart_;
}

bool ArchiveJournal::putBackQuietly() noexcept {
  // The 0x1A bytes the records went over, at most the window an end mark
  // is looked for in.
  static constexpr size_t kMarkWindow = 128;
  static constexpr std::array<char, kMarkWindow> kMark = [] {
    std::array<char, kMarkWindow> mark{};
    mark.fill(kEndOfText);
    return mark;
  }();
  bool restored = archive_->truncateQuietly(heldSize_);
  if (restored && heldStart_ < heldSize_) {
    const auto length =
        size_t(std::min<uint64_t>(heldSize_ - heldStart_, kMarkWindow));
    // Being written over last, the mark is mostly still there.
    std::array<char, kMarkWindow> now{};
    const std::optional<size_t> read =
        archive_->readAtQuietly(heldStart_, now.data(), length);
    if (!read || *read != length ||
        std::string_view(now.data(), length) !=
            std::string_view(kMark.data(), length)) {
      restored = archive_->writeAtQuietly(
          heldStart_, std::string_view(kMark.data(), length));
    }
  }
  if (!restored) {
    // No piece of the records may stay where the mark stood.
    archive_->truncateQuietly(heldStart_);
    positioned_ = false;
  }
  return restored;
}

bool ArchiveJournal::writeHeldQuietly() noexcept {
  const std::string_view bytes(bytes_.get(), held_.back().end);
  // Bytes that fall on the end-of-text mark go last: a failure before then
  // leaves the mark as it was.
  const auto overMark = size_t(std::min<uint64_t>(
      heldSize_ - std::min(heldSize_, heldStart_), bytes.size()));
  const std::string_view beyond = bytes.substr(overMark);
  const size_t wrote =
      archive_->writeSomeQuietly(heldStart_ + overMark, beyond);
  int err = wrote < beyond.size() ? errno : 0;
  // Those over the mark take the place of bytes the file holds and need no
  // room of their own: after a failure too, they let the records that
  // reached the file stay whole.
  const bool overWritten =
      overMark == 0 ||
      archive_->writeAtQuietly(heldStart_, bytes.substr(0, overMark));
  if (!overWritten && err == 0) err = errno;
  const size_t landed = overWritten ? overMark + wrote : 0;
  size_t whole = 0;
  while (whole < held_.size() && held_[whole].end <= landed) ++whole;
  const uint64_t end =
      heldStart_ + (whole > 0 ? held_[whole - 1].end : size_t{0});
  failedInJournal_ = false;
  failedErr_ = err;
  // What is left of the mark, or of a torn record, behind the last whole
  // record goes.
  bool ended = whole > 0;
  if (ended && (err != 0 || end < heldSize_)) {
    ended = archive_->truncateQuietly(end);
    if (!ended && err == 0) failedErr_ = errno;
  }
  if (!ended) {
    putBackQuietly();
    forgetHeld(held_.size());
    return false;
  }
  const std::string_view entries(entries_.data(), held_[whole - 1].entriesEnd);
  if (!file_->writeAtQuietly(end_, entries)) {
    failedErr_ = errno;
    failedInJournal_ = true;
    // Entries that reached the journal name records that must then stay.
    if (file_->truncateQuietly(end_)) {
      putBackQuietly();
      forgetHeld(held_.size());
      return false;
    }
  } else {
    end_ += entries.size();
  }
  archiveEnd_ = heldStart_ = heldSize_ = end;
  kept_ += whole;
  const bool all = whole == held_.size() && !failedInJournal_;
  forgetHeld(held_.size());
  return all;
}

void ArchiveJournal::forgetHeld(size_t count) noexcept {
  const size_t bytes = held_[count - 1].end;
  const size_t entries = held_[count - 1].entriesEnd;
  std::memmove(bytes_.get(), bytes_.get() + bytes, used_ - bytes);
  used_ -= bytes;
  std::memmove(entries_.data(), entries_.data() + entries,
               entriesUsed() - entries);
  held_.erase(held_.begin(), held_.begin() + std::ptrdiff_t(count));
  for (HeldRecord& record : held_) {
    record.end -= bytes;
    record.entriesEnd -= entries;
  }
  recordStart_ -= std::min(recordStart_, bytes);
}

bool ArchiveJournal::writeAllHeldQuietly() noexcept {
  if (held_.empty()) return true;
  if (archive_ && positioned_ && file_) return writeHeldQuietly();
  // The archive could not be put back after an earlier failure.
  failedErr_ = EIO;
  failedInJournal_ = false;
  forgetHeld(held_.size());
  return false;
}

void ArchiveJournal::writeRecords() {
  if (writeAllHeldQuietly()) return;
  if (failedInJournal_) {
    throwSystemFailure(failedErr_, FileOperation::Transfer, "cannot write",
                       std::string(kJournalFileName));
  }
  throwSystemFailure(failedErr_, FileOperation::Transfer, "cannot write",
                     archivePath_);
}

void ArchiveJournal::writeRecordsQuietly() noexcept { writeAllHeldQuietly(); }

void ArchiveJournal::syncArchive() {
  writeRecords();
  if (archive_) archive_->sync();
}

bool ArchiveJournal::syncArchiveQuietly() noexcept {
  return !archive_ || archive_->syncQuietly();
}

void ArchiveJournal::clear() noexcept {
  archive_.reset();
  if (!file_) return;
  if (!keepsOthers_) {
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
