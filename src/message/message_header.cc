#include "message/message_header.h"

#include <array>
#include <charconv>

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

std::string_view fieldAt(const std::string& header, size_t offset,
                         size_t width) {
  return std::string_view(header).substr(offset, width);
}

int16_t wordAt(const std::string& header, size_t offset) {
  const auto low = static_cast<unsigned char>(header[offset]);
  const auto high = static_cast<unsigned char>(header[offset + 1]);
  return static_cast<int16_t>(static_cast<uint16_t>(low | (high << 8)));
}

[[noreturn]] void missingNul(std::string_view what, const std::string& path) {
  throw RunFailure(error::kIllegalFunctionCall,
                   std::string(what) + " field holds no NUL", path, "");
}

}  // namespace

std::string cutAtNul(std::string_view field) {
  const size_t nul = field.find('\0');
  if (nul == std::string_view::npos) missingNul("name or subject", "");
  std::string_view text = field.substr(0, nul);
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return "";
  const size_t last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

std::string addressText(int16_t zone, int16_t net, int16_t node,
                        int16_t point) {
  std::string text;
  text.reserve(27);  // four numbers of at most six characters, three marks
  const auto put = [&text](int16_t number) {
    std::array<char, 8> digits{};
    const auto written =
        std::to_chars(digits.data(), digits.data() + digits.size(), number);
    text.append(digits.data(), written.ptr);
  };
  put(zone);
  text += ':';
  put(net);
  text += '/';
  put(node);
  text += '.';
  put(point);
  return text;
}

std::string statusTextFor(int16_t attributes) {
  std::string status;
  const auto bits = static_cast<uint16_t>(attributes);
  for (const AttributeName& name : kAttributeNames) {
    if ((bits & name.mask) != 0) status += name.word;
  }
  return status;
}

namespace {
std::string textField(const std::string& raw, size_t offset, size_t width,
                      std::string_view what, const std::string& path) {
  const std::string_view field = fieldAt(raw, offset, width);
  if (field.find('\0') == std::string_view::npos) missingNul(what, path);
  return cutAtNul(field);
}
}  // namespace

MessageHeader readMessageHeader(File& file) {
  std::string raw(layout::kHeaderSize, '\0');
  file.readAt(0, raw.data(), raw.size());
  return decodeMessageHeader(raw, file.path());
}

MessageHeader readMessageHeader(TextReader& reader) {
  return decodeMessageHeader(reader.bytesAt(0, layout::kHeaderSize),
                             reader.path());
}

MessageHeader decodeMessageHeader(std::string_view bytes,
                                  const std::string& path) {
  // Bytes beyond the end of the file read as NUL.
  std::string raw(bytes.substr(0, layout::kHeaderSize));
  raw.resize(layout::kHeaderSize, '\0');
  MessageHeader header;
  header.dateText =
      std::string(fieldAt(raw, layout::kDateOffset, layout::kDateWidth));
  header.destNode = wordAt(raw, layout::kDestNodeOffset);
  header.origNode = wordAt(raw, layout::kOrigNodeOffset);
  header.origNet = wordAt(raw, layout::kOrigNetOffset);
  header.destNet = wordAt(raw, layout::kDestNetOffset);
  header.destAddress = addressText(header.destZone, header.destNet,
                                   header.destNode, header.destPoint);
  header.origAddress = addressText(header.origZone, header.origNet,
                                   header.origNode, header.origPoint);
  header.attributes = wordAt(raw, layout::kAttributeOffset);
  header.statusText = statusTextFor(header.attributes);
  header.fromName = textField(raw, layout::kFromOffset, layout::kFromWidth,
                              "From name", path);
  header.toName =
      textField(raw, layout::kToOffset, layout::kToWidth, "To name", path);
  header.subject = textField(raw, layout::kSubjectOffset, layout::kSubjectWidth,
                             "subject", path);
  return header;
}

}  // namespace arklet
