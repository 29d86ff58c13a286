#include "message/message_header.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "area/message_area.h"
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

// The 190 header bytes, read in place where the file holds them all; a
// short file's are copied here, padded with the NULs its missing bytes read
// as.
class HeaderBytes {
 public:
  explicit HeaderBytes(std::string_view bytes) : bytes_(bytes.data()) {
    if (bytes.size() < layout::kHeaderSize) {
      bytes.copy(padded_.data(), bytes.size());
      bytes_ = padded_.data();
    }
  }
  HeaderBytes(const HeaderBytes&) = delete;
  HeaderBytes& operator=(const HeaderBytes&) = delete;

  std::string_view field(size_t offset, size_t width) const {
    return std::string_view(bytes_ + offset, width);
  }
  int16_t word(size_t offset) const {
    const auto low = static_cast<unsigned char>(bytes_[offset]);
    const auto high = static_cast<unsigned char>(bytes_[offset + 1]);
    return static_cast<int16_t>(static_cast<uint16_t>(low | (high << 8)));
  }

 private:
  const char* bytes_;
  // Only for a short file: NULs where it has no bytes.
  std::array<char, layout::kHeaderSize> padded_{};
};

[[noreturn]] void missingNul(std::string_view what, const std::string& path) {
  throw RunFailure(error::kIllegalFunctionCall,
                   std::string(what) + " field holds no NUL", path, "");
}

// The field up to its first NUL with the blanks at both ends trimmed, or
// false when the field holds no NUL.
bool trimmedAtNul(std::string_view field, std::string_view& text) {
  const size_t nul = field.find('\0');
  if (nul == std::string_view::npos) return false;
  const char* first = field.data();
  const char* last = first + nul;
  while (first != last && *first == ' ') ++first;
  while (last != first && last[-1] == ' ') --last;
  text = std::string_view(first, static_cast<size_t>(last - first));
  return true;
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
  if (!trimmedAtNul(field, text)) missingNul("name or subject", "");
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

std::string_view putStatus(std::array<char, kStatusWidth>& text,
                           int16_t attributes) {
  const auto bits = static_cast<uint16_t>(attributes);
  size_t length = 0;
  for (const AttributeName& name : kAttributeNames) {
    if ((bits & name.mask) != 0) {
      name.word.copy(text.data() + length, name.word.size());
      length += name.word.size();
    }
  }
  return std::string_view(text.data(), length);
}

void assignTextField(std::string& text, const HeaderBytes& raw, size_t offset,
                     size_t width, std::string_view what,
                     const std::string& path) {
  std::string_view field;
  if (!trimmedAtNul(raw.field(offset, width), field)) missingNul(what, path);
  text.assign(field);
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
  const HeaderBytes raw(bytes);
  // Every text goes into the room the header's strings already have. The
  // fields are taken in this order, so a name or subject without a NUL is
  // reported from the first.
  assignTextField(header.fromName, raw, layout::kFromOffset, layout::kFromWidth,
                  "From name", path);
  assignTextField(header.toName, raw, layout::kToOffset, layout::kToWidth,
                  "To name", path);
  assignTextField(header.subject, raw, layout::kSubjectOffset,
                  layout::kSubjectWidth, "subject", path);
  header.dateText.assign(raw.field(layout::kDateOffset, layout::kDateWidth));
  // The header holds no zone and no point: they are 0 until the kludge
  // lines of the text give them.
  header.origZone = header.origPoint = 0;
  header.destZone = header.destPoint = 0;
  header.origNet = raw.word(layout::kOrigNetOffset);
  header.origNode = raw.word(layout::kOrigNodeOffset);
  header.destNet = raw.word(layout::kDestNetOffset);
  header.destNode = raw.word(layout::kDestNodeOffset);
  header.attributes = raw.word(layout::kAttributeOffset);
  std::array<char, kAddressWidth> address{};
  header.origAddress.assign(
      putAddress(address, 0, header.origNet, header.origNode, 0));
  header.destAddress.assign(
      putAddress(address, 0, header.destNet, header.destNode, 0));
  std::array<char, kStatusWidth> status{};
  header.statusText.assign(putStatus(status, header.attributes));
}

}  // namespace arklet
