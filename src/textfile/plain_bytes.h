// Copying the plain bytes of a text line: every byte but the four the line
// rule of a text file gives a meaning of its own (NUL, LF, CR and 0x1A).
#pragma once

#include <bit>
#include <cstddef>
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

// Copies the first n bytes from in to out, stopping before the first byte
// endsPlainBytes() holds; returns how many it copied. Byte by byte: the
// form copyPlainBytes() must equal.
inline size_t copyPlainBytesByByte(const char* in, size_t n, char* out) {
  size_t i = 0;
  while (i < n && !endsPlainBytes(in[i])) {
    out[i] = in[i];
    ++i;
  }
  return i;
}

#if defined(__SSE2__)
// copyPlainBytesByByte(), sixteen bytes a step: a block of 16 with no byte
// below 0x20 holds none of the four and is copied whole; in one with such
// a byte (the four, or a tab or 0x01 now and then) the first is found from
// the mask of the comparison. Copies whole blocks, so up to 15 bytes beyond
// the count returned may be written, but nothing beyond out + n.
inline size_t copyPlainBytes(const char* in, size_t n, char* out) {
  const __m128i highestControl = _mm_set1_epi8(0x1F);
  size_t i = 0;
  while (i + 16 <= n) {
    // NOLINTBEGIN(cppcoreguidelines-pro-type-reinterpret-cast)
    const __m128i bytes =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), bytes);
    // NOLINTEND(cppcoreguidelines-pro-type-reinterpret-cast)
    // A byte no greater than 0x1F is its own minimum with 0x1F.
    const auto below = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_cmpeq_epi8(_mm_min_epu8(bytes, highestControl), bytes)));
    if (below == 0) {
      i += 16;
      continue;
    }
    i += size_t(std::countr_zero(below));
    if (endsPlainBytes(in[i])) return i;
    ++i;
  }
  return i + copyPlainBytesByByte(in + i, n - i, out + i);
}
#else
// Where the processor has no 16-byte comparison, the plain form.
inline size_t copyPlainBytes(const char* in, size_t n, char* out) {
  return copyPlainBytesByByte(in, n, out);
}
#endif

// How many bytes copyPlainBytes() takes a step: the counts it is given
// best come in whole steps.
inline constexpr size_t kPlainStep = 16;

}  // namespace arklet
