// The journal's checksum computed as plainly as it is defined, for tests
// that hold the program's table-driven form to it or write entries by hand.
#pragma once

#include <cstdint>
#include <string_view>

namespace arklet::testing {

// The CRC-32 of IEEE 802.3 a bit at a time.
inline uint32_t plainChecksum(std::string_view bytes) {
  uint32_t c = 0xFFFFFFFFU;
  for (const char byte : bytes) {
    c ^= static_cast<unsigned char>(byte);
    for (int bit = 0; bit < 8; ++bit) {
      c = (c & 1) != 0 ? 0xEDB88320U ^ (c >> 1) : c >> 1;
    }
  }
  return ~c;
}

}  // namespace arklet::testing
