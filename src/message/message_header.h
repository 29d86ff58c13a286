// The stored message header: the fixed fields at the start of a *.MSG file
// that the rest of the run needs, and the texts derived from them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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

// Replaces address with the address a header gives, before the kludge
// lines complete it: "0:" net "/" node ".0", each number as decimal text
// with "-" before a negative one. Keeps the string's room.
void putHeaderAddress(std::string& address, int16_t net, int16_t node);

// Reads the header of the stored message at the start of the reader's file
// into header, whose strings keep their room: a run reads one header after
// another. Bytes beyond the end of the file read as NUL. Throws a
// DamagedMessage (error 5) for a name or subject without a NUL, naming the
// first such field of From, To and subject.
void readMessageHeader(TextReader& reader, MessageHeader& header);
// Returns the header readMessageHeader(reader, header) reads into a new one.
MessageHeader readMessageHeader(TextReader& reader);
// Decodes into header the header of the stored message at path whose
// first bytes, as one read found them, are firstBytes, as
// readMessageHeader(reader, header) does, but leaves origAddress,
// destAddress and statusText as they were: a message is settled without
// them, and putRecordTexts makes them for one to be archived. Bytes beyond
// firstBytes read as NUL. Throws what readMessageHeader(reader, header)
// throws.
void decodeMessageHeader(std::string_view firstBytes, const std::string& path,
                         MessageHeader& header);
// Makes the texts a record shows of the header's numbers: origAddress and
// destAddress as putHeaderAddress writes them, before kludge lines
// complete them, and statusText, the names of the attribute bits set.
void putRecordTexts(MessageHeader& header);

}  // namespace arklet
