// The stored message header: the fixed fields at the start of a *.MSG file
// that the rest of the run needs, and the texts derived from them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/host.h"
#include "textfile/text_reader.h"

namespace arklet {

// The 190-byte header of a stored message; words are little-endian.
//
//   0 From name (36)      36 To name (36)       72 subject (72)
// 144 date text (20)     164 times read        166 destination node
// 168 originating node   170 cost              172 originating net
// 174 destination net    176 further fields (8)
// 184 reply link         186 attribute word    188 next-reply link
// 190 message text, to the end of the file
namespace layout {
inline constexpr size_t kFromOffset = 0;
inline constexpr size_t kFromWidth = 36;
inline constexpr size_t kToOffset = 36;
inline constexpr size_t kToWidth = 36;
inline constexpr size_t kSubjectOffset = 72;
inline constexpr size_t kSubjectWidth = 72;
inline constexpr size_t kDateOffset = 144;
inline constexpr size_t kDateWidth = 19;  // of 20; the last is never read
inline constexpr size_t kDestNodeOffset = 166;
inline constexpr size_t kOrigNodeOffset = 168;
inline constexpr size_t kOrigNetOffset = 172;
inline constexpr size_t kDestNetOffset = 174;
inline constexpr size_t kAttributeOffset = 186;
inline constexpr size_t kHeaderSize = 190;
inline constexpr size_t kTextOffset = 190;
}  // namespace layout

struct MessageHeader {
  std::string fromName;
  std::string toName;
  std::string subject;
  std::string dateText;  // the 19 stored bytes, neither cut nor trimmed
  int16_t origZone = 0, origNet = 0, origNode = 0, origPoint = 0;
  int16_t destZone = 0, destNet = 0, destNode = 0, destPoint = 0;
  int16_t attributes = 0;
  std::string origAddress;
  std::string destAddress;
  std::string statusText;
};

// The field up to its first NUL, blanks trimmed at both ends; error 5 when
// it holds no NUL.
std::string cutAtNul(std::string_view field);

// zone ":" net "/" node "." point, each as decimal text.
std::string addressText(int16_t zone, int16_t net, int16_t node, int16_t point);

// The words of the attribute bits set in attributes, each with its blank.
std::string statusTextFor(int16_t attributes);

// Reads the header of the stored message in file; bytes beyond the end of
// the file read as NUL. A DamagedMessage (error 5) for a name or subject
// without a NUL.
MessageHeader readMessageHeader(File& file);
// The same through the reader that goes on to read the message's text, so
// the file is read once.
MessageHeader readMessageHeader(TextReader& reader);
// The same into header, whose strings keep their room: a run reads one
// header after another.
void readMessageHeader(TextReader& reader, MessageHeader& header);
// The header held in the first bytes of the message file at path.
MessageHeader decodeMessageHeader(std::string_view bytes,
                                  const std::string& path);
void decodeMessageHeader(std::string_view bytes, const std::string& path,
                         MessageHeader& header);

}  // namespace arklet
