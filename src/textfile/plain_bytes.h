// Copying the plain bytes of a text line: every byte but the four the line
// rule of a text file gives a meaning of its own (NUL, LF, CR and 0x1A).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "textfile/text.h"

namespace arklet {

// Returns whether the line rule gives the byte a meaning of its own.
inline bool endsPlainBytes(char byte) {
  return byte == '\0' || byte == '\n' || byte == '\r' || byte == kEndOfText;
}

// Copies from in to out the bytes before the first byte endsPlainBytes()
// holds, at most limit of them and only from the first n bytes of in;
// returns how many it copied. Byte by byte: the form copyPlainBytes() must
// equal.
inline size_t copyPlainBytesByByte(const char* in, size_t n, size_t limit,
                                   char* out) {
  const size_t most = n < limit ? n : limit;
  size_t i = 0;
  while (i < most && !endsPlainBytes(in[i])) {
    out[i] = in[i];
    ++i;
  }
  return i;
}

#if defined(__SSE2__)
// copyPlainBytesByByte(), 32 bytes a step: a step with no byte below 0x20
// holds none of the four and is copied whole; in one with such a byte (the
// four, or a tab or 0x01 now and then) the first is found from the masks of
// the comparisons. Reads and writes whole steps of the first n bytes, so it
// may write beyond the count it returns, even beyond limit, but never
// beyond out + n.
inline size_t copyPlainBytes(const char* in, size_t n, size_t limit,
                             char* out) {
  constexpr size_t kStep = 32;
  const __m128i highestControl = _mm_set1_epi8(0x1F);
  size_t i = 0;
  while (i < limit && i + kStep <= n) {
    // NOLINTBEGIN(cppcoreguidelines-pro-type-reinterpret-cast)
    const __m128i first =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    const __m128i second =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), first);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 16), second);
    // NOLINTEND(cppcoreguidelines-pro-type-reinterpret-cast)
    // A byte no greater than 0x1F is its own minimum with 0x1F.
    const __m128i firstBelow =
        _mm_cmpeq_epi8(_mm_min_epu8(first, highestControl), first);
    const __m128i secondBelow =
        _mm_cmpeq_epi8(_mm_min_epu8(second, highestControl), second);
    if (_mm_movemask_epi8(_mm_or_si128(firstBelow, secondBelow)) == 0) {
      i += kStep;
      continue;
    }
    const auto below = static_cast<uint32_t>(_mm_movemask_epi8(firstBelow)) |
                       static_cast<uint32_t>(_mm_movemask_epi8(secondBelow))
                           << 16;
    i += size_t(std::countr_zero(below));
    if (endsPlainBytes(in[i])) return i < limit ? i : limit;
    ++i;
  }
  if (i >= limit) return limit;
  return i + copyPlainBytesByByte(in + i, n - i, limit - i, out + i);
}
#else
// Where the processor has no 16-byte comparison, the plain form.
inline size_t copyPlainBytes(const char* in, size_t n, size_t limit,
                             char* out) {
  return copyPlainBytesByByte(in, n, limit, out);
}
#endif

}  // namespace arklet
