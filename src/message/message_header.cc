#include "message/message_header.h"

#include <array>
#include <charconv>

#include "host/damaged_message.h"
#include "host/run_failure.h"

namespace arklet {

namespace {

struct AttributeName {
  uint16_t mask;
  std::string_view word;
};

// In the order the status text names them: lowest bit first.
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

// Returns the little-endian word at offset of the header bytes.
int16_t wordAt(const char* raw, size_t offset) {
  const auto low = static_cast<unsigned char>(raw[offset]);
  const auto high = static_cast<unsigned char>(raw[offset + 1]);
  return static_cast<int16_t>(static_cast<uint16_t>(low | (high << 8)));
}

// Throws the DamagedMessage of a field without NUL; what: "From", "To" or
// "subject".
[[noreturn]] void missingNul(std::string_view what, const std::string& path) {
  throw DamagedMessage(error::kIllegalFunctionCall, path,
                       std::string(what) + " field without NUL");
}

// Returns text with the blanks at both ends trimmed.
std::string_view trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') + 1 - first);
}

// Puts the name or subject of width bytes at offset into text: the bytes up
// to the field's first NUL, blanks trimmed at both ends. Throws the
// DamagedMessage of missingNul when the field holds no NUL.
void assignTextField(std::string& text, const char* raw, size_t offset,
                     size_t width, std::string_view what,
                     const std::string& path) {
  const std::string_view field(raw + offset, width);
  const size_t nul = field.find('\0');
  if (nul == std::string_view::npos) missingNul(what, path);
  text.assign(trimmed(field.substr(0, nul)));
}

// Appends the decimal text of number to text, "-" before a negative one.
void appendNumber(std::string& text, int16_t number) {
  std::array<char, 8> digits{};
  char* const end =
      std::to_chars(digits.data(), digits.data() + digits.size(), number).ptr;
  text.append(digits.data(), end);
}

// Decodes the 190 header bytes at raw into header, but for the texts
// putRecordTexts makes.
void decodeHeaderBytes(const char* raw, const std::string& path,
                       MessageHeader& header) {
  // The fields are taken in this order, so a name or subject without a NUL
  // is reported from the first.
  assignTextField(header.fromName, raw, layout::kFromOffset, layout::kFromWidth,
                  "From", path);
  assignTextField(header.toName, raw, layout::kToOffset, layout::kToWidth, "To",
                  path);
  assignTextField(header.subject, raw, layout::kSubjectOffset,
                  layout::kSubjectWidth, "subject", path);
  header.dateText.assign(raw + layout::kDateOffset, layout::kDateWidth);
  // The header holds no zone and no point: they are 0 until the kludge
  // lines of the text give them.
  header.origZone = header.origPoint = 0;
  header.destZone = header.destPoint = 0;
  header.origNet = wordAt(raw, layout::kOrigNetOffset);
  header.origNode = wordAt(raw, layout::kOrigNodeOffset);
  header.destNet = wordAt(raw, layout::kDestNetOffset);
  header.destNode = wordAt(raw, layout::kDestNodeOffset);
  header.attributes = wordAt(raw, layout::kAttributeOffset);
}

}  // namespace

void putRecordTexts(MessageHeader& header) {
  putHeaderAddress(header.origAddress, header.origNet, header.origNode);
  putHeaderAddress(header.destAddress, header.destNet, header.destNode);
  header.statusText.clear();
  for (const AttributeName& name : kAttributeNames) {
    if ((static_cast<uint16_t>(header.attributes) & name.mask) != 0) {
      header.statusText += name.word;
    }
  }
}

void putHeaderAddress(std::string& address, int16_t net, int16_t node) {
  address.assign("0:");
  appendNumber(address, net);
  address += '/';
  appendNumber(address, node);
  address += ".0";
}

MessageHeader readMessageHeader(TextReader& reader) {
  MessageHeader header;
  readMessageHeader(reader, header);
  return header;
}

void readMessageHeader(TextReader& reader, MessageHeader& header) {
  decodeMessageHeader(reader.bytesAt(0, layout::kHeaderSize), reader.path(),
                      header);
  putRecordTexts(header);
}

void decodeMessageHeader(std::string_view firstBytes, const std::string& path,
                         MessageHeader& header) {
  if (firstBytes.size() >= layout::kHeaderSize) {
    decodeHeaderBytes(firstBytes.data(), path, header);
    return;
  }
  // A short file's missing bytes read as the NULs the room starts with.
  std::array<char, layout::kHeaderSize> padded{};
  firstBytes.copy(padded.data(), firstBytes.size());
  decodeHeaderBytes(padded.data(), path, header);
}

}  // namespace arklet
