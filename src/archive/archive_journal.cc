#include "archive/archive_journal.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "host/errno_map.h"
#include "host/run_failure.h"
#include "textfile/text_reader.h"

namespace arklet {

namespace {

constexpr std::string_view kStartLine = "\x03\x03\x03\x03\r\n";
constexpr char kEndOfText = 0x1A;
constexpr std::string_view kHex = "0123456789abcdef";

// The CRC-32 of IEEE 802.3: a torn or damaged entry fails it.
constexpr std::array<uint32_t, 256> kCrcTable = [] {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k)
      c = (c & 1) != 0 ? 0xEDB88320U ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}();

uint32_t checksum(std::string_view bytes) {
  uint32_t c = 0xFFFFFFFFU;
  for (const char byte : bytes) {
    c = kCrcTable[(c ^ static_cast<unsigned char>(byte)) & 0xFF] ^ (c >> 8);
  }
  return c ^ 0xFFFFFFFFU;
}

void appendNumber(std::string& out, uint64_t value) {
  std::array<char, 24> digits{};
  const auto result = std::to_chars(digits.begin(), digits.end(), value);
  out.append(digits.data(), result.ptr);
}

void appendHex(std::string& out, uint32_t value, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
    out += kHex[(value >> shift) & 0x0F];
  }
}

// A key as one blank-free field: "x" and its bytes in hex.
void appendKey(std::string& out, std::string_view key) {
  out += 'x';
  for (const char c : key) appendHex(out, static_cast<unsigned char>(c), 2);
}

// The entry: its body, a blank, its checksum and a line end.
std::string entry(std::string body) {
  const uint32_t sum = checksum(body);
  body += ' ';
  appendHex(body, sum, 8);
  body += '\n';
  return body;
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
  std::string sum;
  appendHex(sum, checksum(line.substr(0, blank)), 8);
  if (line.substr(blank + 1) != sum) return std::nullopt;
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
  const uint64_t size = file_->size();
  if (size > kLargestTextFile) {
    throw RunFailure(
        error::kOutOfStringSpace, "too large to read", journalPath,
        "more than " + std::to_string(kLargestTextFile) + " bytes");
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

void ArchiveJournal::note(std::string body) {
  const std::string text = entry(std::move(body));
  file_->writeAt(end_, text);
  end_ += text.size();
}

TextWriter ArchiveJournal::beginRecord() {
  if (archivePath_.empty()) {
    archivePath_ = host_.resolveName("", std::string(kArchiveFileName));
  }
  std::unique_ptr<File> file;
  // One look at the name tells both whether it still names the archive
  // kept open and how long that is now.
  std::optional<uint64_t> size;
  if (archive_) {
    const std::optional<FileStatus> named = host_.namedStatus(archivePath_);
    if (named && named->sameFileAs(archiveStatus_)) size = named->size;
  }
  if (size) {
    file = std::move(archive_);
  } else if (archive_) {
    // Moved away since the last record: what went there stays durable.
    archive_->syncQuietly();
    archive_.reset();
  }
  const bool reopened = !file;
  if (reopened) {
    file = host_.openForWriting(archivePath_);
    archiveStatus_ = file->status();
    archiveEnd_.reset();
  }
  TextWriter writer = appendTo(std::move(file), archiveEnd_, size);
  if (reopened || writer.startOffset() != *archiveEnd_ ||
      writer.originalSize() != *archiveEnd_) {
    open();
    std::string body = directoryEntry('R', netmail_.device, netmail_.inode);
    for (const uint64_t value : {archiveStatus_.device, archiveStatus_.inode,
                                 writer.startOffset(), writer.originalSize()}) {
      body += ' ';
      appendNumber(body, value);
    }
    note(std::move(body));
  }
  return writer;
}

void ArchiveJournal::commitRecord(TextWriter& archive, std::string_view key) {
  archive.finish();
  std::string body = "K ";
  appendNumber(body, archive.endOffset());
  body += ' ';
  appendKey(body, key);
  note(std::move(body));
  archiveEnd_ = archive.endOffset();
  archive_ = archive.release();
}

void ArchiveJournal::syncArchive() {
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
