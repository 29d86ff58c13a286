#include "message/message_header.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "area/message_area.h"
#include "host/damaged_message.h"
#include "host/run_failure.h"

namespace arklet {

namespace {

struct AttributeName {
  uint16_t mask;
  std::string_view word;
};

constexpr std::array<AttributeName, 12> kAttributeNames = {{
    {0x0001, " Pvt"},
    {0x0002, " Crash"},
    {0x0004, " Rcvd"},
    {0x0008, " Sent"},
    {0x0010, " File"},
    {0x0020, " Transit"},
    {0x0040, " Orphan"},
    {0x0080, " Kill/Sent"},
    {0x0100, " Local"},
    {0x0200, " Hold"},
    {0x0800, " Request"},
    {0x8000, " UpdateReq"},
}};

// A little-endian word of the header bytes.
int16_t wordAt(const char* raw, size_t offset) {
  const auto low = static_cast<unsigned char>(raw[offset]);
  const auto high = static_cast<unsigned char>(raw[offset + 1]);
  return static_cast<int16_t>(static_cast<uint16_t>(low | (high << 8)));
}

// what: the field, "From", "To" or "subject".
[[noreturn]] void missingNul(std::string_view what, const std::string& path) {
  throw DamagedMessage(error::kIllegalFunctionCall, path,
                       std::string(what) + " field without NUL");
}

// The text from first to last with the blanks at both ends trimmed.
std::string_view trimmed(const char* first, const char* last) {
  while (first != last && *first == ' ') ++first;
  while (last != first && last[-1] == ' ') --last;
  return std::string_view(first, static_cast<size_t>(last - first));
}

// The field up to its first NUL with the blanks at both ends trimmed, or
// false when the field holds no NUL.
bool trimmedAtNul(std::string_view field, std::string_view& text) {
  const size_t nul = field.find('\0');
  if (nul == std::string_view::npos) return false;
  text = trimmed(field.data(), field.data() + nul);
  return true;
}

// Where the first NUL of the header field of width bytes at field lies, or
// width when it holds none. The bytes are looked at eight at a time, so up
// to seven bytes after the field are read: every name and the subject is
// followed by more of the header's 190 bytes. A byte is flagged NUL when
// taking 1 from it borrows and its top bit was clear; the lowest flag is
// always a true NUL, as a borrow only goes on upwards from one.
size_t nulInHeaderField(const char* field, size_t width) {
  if constexpr (std::endian::native == std::endian::little) {
    constexpr uint64_t kEachByte = 0x0101010101010101;
    for (size_t at = 0; at < width; at += 8) {
      uint64_t bytes = 0;
      std::memcpy(&bytes, field + at, 8);
      const uint64_t nul = (bytes - kEachByte) & ~bytes & (0x80 * kEachByte);
      if (nul != 0) {
        return std::min(width,
                        at + static_cast<size_t>(std::countr_zero(nul)) / 8);
      }
    }
    return width;
  } else {
    return std::min(width, std::string_view(field, width).find('\0'));
  }
}

// The most characters an int16_t takes as decimal text: "-32768".
constexpr size_t kNumberWidth = 6;
// Four numbers and their three marks.
constexpr size_t kAddressWidth = 4 * kNumberWidth + 3;

// "00" to "99": a number is put two digits at a time.
constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (size_t i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// Puts number as decimal text, a "-" before a negative one, in front of end;
// returns where the text begins.
char* putNumberBefore(char* end, int16_t number) {
  auto magnitude = static_cast<unsigned>(number < 0 ? -number : number);
  while (magnitude >= 100) {
    end -= 2;
    std::memcpy(end, &kDigitPairs[size_t{2} * (magnitude % 100)], 2);
    magnitude /= 100;
  }
  if (magnitude >= 10) {
    end -= 2;
    std::memcpy(end, &kDigitPairs[size_t{2} * magnitude], 2);
  } else {
    *--end = static_cast<char>('0' + magnitude);
  }
  if (number < 0) *--end = '-';
  return end;
}

// Every attribute word at once.
constexpr size_t kStatusWidth = [] {
  size_t width = 0;
  for (const AttributeName& name : kAttributeNames) width += name.word.size();
  return width;
}();

}  // namespace

std::string cutAtNul(std::string_view field) {
  std::string_view text;
  if (!trimmedAtNul(field, text)) {
    throw RunFailure(error::kIllegalFunctionCall,
                     "name or subject field holds no NUL", "", "");
  }
  return std::string(text);
}

namespace {

// The address text put together in text, from its end, so that no
// number's length has to be known beforehand.
std::string_view putAddress(std::array<char, kAddressWidth>& text, int16_t zone,
                            int16_t net, int16_t node, int16_t point) {
  char* const end = text.data() + text.size();
  char* at = putNumberBefore(end, point);
  *--at = '.';
  at = putNumberBefore(at, node);
  *--at = '/';
  at = putNumberBefore(at, net);
  *--at = ':';
  at = putNumberBefore(at, zone);
  return std::string_view(at, static_cast<size_t>(end - at));
}

// The attribute words by bit number: a header's status is put from the bits
// it has set, lowest first, as kAttributeNames lists them.
constexpr std::array<std::string_view, 16> kWordOfBit = [] {
  std::array<std::string_view, 16> words{};
  for (const AttributeName& name : kAttributeNames) {
    words[static_cast<size_t>(std::countr_zero(name.mask))] = name.word;
  }
  return words;
}();

std::string_view putStatus(std::array<char, kStatusWidth>& text,
                           int16_t attributes) {
  size_t length = 0;
  for (auto bits = static_cast<uint16_t>(attributes); bits != 0;
       bits &= static_cast<uint16_t>(bits - 1)) {
    const std::string_view word =
        kWordOfBit[static_cast<size_t>(std::countr_zero(bits))];
    word.copy(text.data() + length, word.size());
    length += word.size();
  }
  return std::string_view(text.data(), length);
}

// The address a header gives, zone and point 0 until the kludge lines tell
// them: only the net and node are put as numbers.
std::string_view putHeaderAddress(std::array<char, kAddressWidth>& text,
                                  int16_t net, int16_t node) {
  char* const end = text.data() + text.size();
  end[-2] = '.';
  end[-1] = '0';
  char* at = putNumberBefore(end - 2, node);
  *--at = '/';
  at = putNumberBefore(at, net);
  *--at = ':';
  *--at = '0';
  return std::string_view(at, static_cast<size_t>(end - at));
}

// Puts bytes into text. A run's headers hold texts of much the same length
// one after another, so one no longer than the text before is copied over
// it in place: a plain copy, not the general replacement that assign()
// makes. bytes never lie in text.
inline void putText(std::string& text, std::string_view bytes) {
  if (bytes.size() <= text.size()) {
    std::memcpy(text.data(), bytes.data(), bytes.size());
    text.resize(bytes.size());
  } else {
    text.assign(bytes);
  }
}

// A name or subject, trimmed, into the room text already has.
inline void assignTextField(std::string& text, const char* raw, size_t offset,
                            size_t width, std::string_view what,
                            const std::string& path) {
  const char* const field = raw + offset;
  const size_t nul = nulInHeaderField(field, width);
  if (nul == width) missingNul(what, path);
  putText(text, trimmed(field, field + nul));
}

// The header held in the 190 bytes at raw.
void decodeHeaderBytes(const char* raw, const std::string& path,
                       MessageHeader& header) {
  // Every text goes into the room the header's strings already have. The
  // fields are taken in this order, so a name or subject without a NUL is
  // reported from the first.
  assignTextField(header.fromName, raw, layout::kFromOffset, layout::kFromWidth,
                  "From", path);
  assignTextField(header.toName, raw, layout::kToOffset, layout::kToWidth, "To",
                  path);
  assignTextField(header.subject, raw, layout::kSubjectOffset,
                  layout::kSubjectWidth, "subject", path);
  putText(header.dateText,
          std::string_view(raw + layout::kDateOffset, layout::kDateWidth));
  // The header holds no zone and no point: they are 0 until the kludge
  // lines of the text give them.
  header.origZone = header.origPoint = 0;
  header.destZone = header.destPoint = 0;
  header.origNet = wordAt(raw, layout::kOrigNetOffset);
  header.origNode = wordAt(raw, layout::kOrigNodeOffset);
  header.destNet = wordAt(raw, layout::kDestNetOffset);
  header.destNode = wordAt(raw, layout::kDestNodeOffset);
  header.attributes = wordAt(raw, layout::kAttributeOffset);
  std::array<char, kAddressWidth> address{};
  putText(header.origAddress,
          putHeaderAddress(address, header.origNet, header.origNode));
  putText(header.destAddress,
          putHeaderAddress(address, header.destNet, header.destNode));
  std::array<char, kStatusWidth> status{};
  putText(header.statusText, putStatus(status, header.attributes));
}

}  // namespace

std::string addressText(int16_t zone, int16_t net, int16_t node,
                        int16_t point) {
  std::array<char, kAddressWidth> text{};
  return std::string(putAddress(text, zone, net, node, point));
}

std::string statusTextFor(int16_t attributes) {
  std::array<char, kStatusWidth> text{};
  return std::string(putStatus(text, attributes));
}

MessageHeader readMessageHeader(File& file) {
  std::array<char, layout::kHeaderSize> raw{};
  file.readAt(0, raw.data(), raw.size());
  return decodeMessageHeader(std::string_view(raw.data(), raw.size()),
                             file.path());
}

MessageHeader readMessageHeader(TextReader& reader) {
  MessageHeader header;
  readMessageHeader(reader, header);
  return header;
}

void readMessageHeader(TextReader& reader, MessageHeader& header) {
  decodeMessageHeader(reader.bytesAt(0, layout::kHeaderSize), reader.path(),
                      header);
}

MessageHeader decodeMessageHeader(std::string_view bytes,
                                  const std::string& path) {
  MessageHeader header;
  decodeMessageHeader(bytes, path, header);
  return header;
}

void decodeMessageHeader(std::string_view bytes, const std::string& path,
                         MessageHeader& header) {
  if (bytes.size() >= layout::kHeaderSize) {
    decodeHeaderBytes(bytes.data(), path, header);
    return;
  }
  // A short file's bytes, padded with the NULs its missing bytes read as.
  std::array<char, layout::kHeaderSize> padded{};
  bytes.copy(padded.data(), bytes.size());
  decodeHeaderBytes(padded.data(), path, header);
}

}  // namespace arklet
