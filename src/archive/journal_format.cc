#include "archive/journal_format.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>

namespace arklet {

namespace {

constexpr std::string_view kHex = "0123456789abcdef";

// Eight bytes a step: kCrcTables[0] is the table of one byte, kCrcTables[k]
// that of a byte followed by k zero bytes.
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

// Eight bytes a step, and four then, since every record's K entry is
// summed.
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

// A checksum as it stands in an entry: eight hex digits.
std::string checksumText(uint32_t sum) {
  std::string text(8, '0');
  for (size_t i = 0; i < text.size(); ++i) {
    text[text.size() - 1 - i] = kHex[(sum >> (4 * i)) & 0x0F];
  }
  return text;
}

void appendNumber(std::string& out, uint64_t value) {
  std::array<char, 20> digits{};
  const auto result =
      std::to_chars(digits.data(), digits.data() + digits.size(), value);
  out.append(digits.data(), result.ptr);
}

using HexPairs = std::array<std::array<char, 2>, 256>;

constexpr HexPairs hexPairs() {
  HexPairs pairs{};
  for (size_t byte = 0; byte < pairs.size(); ++byte) {
    pairs[byte] = {kHex[byte >> 4], kHex[byte & 0x0F]};
  }
  return pairs;
}

// The two hex digits of every byte, high digit first: a batch notes the
// key of every record, so each byte of a key takes one look-up.
constexpr HexPairs kHexPairs = hexPairs();

void appendKey(std::string& out, std::string_view key) {
  const size_t at = out.size();
  out.resize(at + 1 + 2 * key.size());
  char* hex = out.data() + at;
  *hex++ = 'x';
  for (const char c : key) {
    const std::array<char, 2>& pair = kHexPairs[static_cast<unsigned char>(c)];
    std::memcpy(hex, pair.data(), pair.size());
    hex += pair.size();
  }
}

// Returns the entry of body: body, a blank, its checksum and a line end.
std::string entry(std::string body) {
  const std::string sum = checksumText(entryChecksum(body));
  body += ' ';
  body += sum;
  body += '\n';
  return body;
}

// Returns the body of type followed by the numbers, a blank before each.
std::string bodyOf(char type, std::initializer_list<uint64_t> numbers) {
  std::string body(1, type);
  for (const uint64_t number : numbers) {
    body += ' ';
    appendNumber(body, number);
  }
  return body;
}

}  // namespace

std::string runEntry(FileIdentity netmail, FileIdentity archive, uint64_t start,
                     uint64_t size) {
  return entry(bodyOf('R', {netmail.device, netmail.inode, archive.device,
                            archive.inode, start, size}));
}

void appendKeyEntry(std::string& out, uint64_t end, std::string_view key) {
  // Made in place: a batch notes one entry a record.
  const size_t begin = out.size();
  out += "K ";
  appendNumber(out, end);
  out += ' ';
  appendKey(out, key);
  const uint32_t sum = entryChecksum(std::string_view(out).substr(begin));
  out += ' ';
  out += checksumText(sum);
  out += '\n';
}

std::string carriedKeyEntry(FileIdentity netmail, std::string_view key) {
  std::string body = bodyOf('C', {netmail.device, netmail.inode});
  body += ' ';
  appendKey(body, key);
  return entry(std::move(body));
}

std::string doneEntry(FileIdentity netmail) {
  return entry(bodyOf('D', {netmail.device, netmail.inode}));
}

namespace {

// Returns the fields of one entry without its line end, or none when it
// fails its checksum.
std::optional<std::vector<std::string_view>> fieldsOf(std::string_view line) {
  const size_t blank = line.rfind(' ');
  if (blank == std::string_view::npos || line.size() - blank != 9) {
    return std::nullopt;
  }
  const std::string_view body = line.substr(0, blank);
  if (line.substr(blank + 1) != checksumText(entryChecksum(body))) {
    return std::nullopt;
  }
  std::vector<std::string_view> fields;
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

}  // namespace

JournalContents parseJournal(std::string_view text) {
  JournalContents journal;
  std::optional<FileIdentity> run;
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
      run = FileIdentity{*n[0], *n[1]};
      journal.run = RecordsPosition{{*n[2], *n[3]}, *n[4], *n[5]};
      journal.records.clear();
      journal.recordKeysDone = false;
    } else if (type == 'K' && f.size() == 3 && run && numbers(1) &&
               keyOf(f[2])) {
      journal.keys.emplace_back(*run, *keyOf(f[2]));
      journal.records.push_back({*n[0], at});
    } else if (type == 'C' && f.size() == 4 && numbers(2) && keyOf(f[3])) {
      journal.keys.emplace_back(FileIdentity{*n[0], *n[1]}, *keyOf(f[3]));
    } else if (type == 'D' && f.size() == 3 && numbers(2)) {
      const FileIdentity done{*n[0], *n[1]};
      std::erase_if(journal.keys,
                    [&done](const auto& key) { return key.first == done; });
      if (run && *run == done) journal.recordKeysDone = true;
    } else {
      break;
    }
    at = end + 1;
    journal.validLength = at;
  }
  return journal;
}

}  // namespace arklet
