// Builds the bytes of a stored message file (*.MSG) from its header fields
// and body, so that tests, the sample area and the benchmark can make
// messages without shipping binary files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace arklet::testing {

// The fields of one stored message. A name or subject as long as its field,
// or longer, fills the field with its first bytes and leaves no NUL.
struct StoredMessage {
  std::string fromName{};
  std::string toName{};
  std::string subject{};
  std::string dateText = "01 Jan 94  12:00:00";
  uint16_t timesRead = 0;
  uint16_t destNode = 0;
  uint16_t origNode = 0;
  uint16_t cost = 0;
  uint16_t origNet = 0;
  uint16_t destNet = 0;
  uint16_t attributes = 0;
  uint16_t replyTo = 0;
  uint16_t nextReply = 0;
  // Placed from offset 190 exactly as given: line ends and the closing NUL
  // are the caller's to add.
  std::string body{};
};

// Byte offsets of the fixed header; the body follows at kBodyOffset.
inline constexpr size_t kFromNameOffset = 0;
inline constexpr size_t kToNameOffset = 36;
inline constexpr size_t kSubjectOffset = 72;
inline constexpr size_t kDateOffset = 144;
inline constexpr size_t kTimesReadOffset = 164;
inline constexpr size_t kDestNodeOffset = 166;
inline constexpr size_t kOrigNodeOffset = 168;
inline constexpr size_t kCostOffset = 170;
inline constexpr size_t kOrigNetOffset = 172;
inline constexpr size_t kDestNetOffset = 174;
inline constexpr size_t kReplyToOffset = 184;
inline constexpr size_t kAttributesOffset = 186;
inline constexpr size_t kNextReplyOffset = 188;
inline constexpr size_t kBodyOffset = 190;

// The file's bytes: the 190-byte header followed by message.body.
std::string storedMessageBytes(const StoredMessage& message);

// Replaces the file at path with bytes; throws std::runtime_error on failure.
void writeFileBytes(const std::string& path, std::string_view bytes);

// Writes message as the file NUMBER.MSG in dir, as writeFileBytes does.
void writeNumberedMessage(const std::filesystem::path& dir, uint64_t number,
                          const StoredMessage& message);

}  // namespace arklet::testing
