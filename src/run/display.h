// How report bytes show on a terminal. Code-page-437 bytes become the
// characters they stand for, so no byte taken from a message can reach the
// terminal as a control sequence.
#pragma once

#include <string>
#include <string_view>

namespace arklet {

enum class Charset { Utf8, Other };

// The bytes to send to a terminal for text. In UTF-8 every byte becomes its
// code-page-437 character, the glyphs of 0x01 to 0x1F and 0x7F included;
// otherwise bytes below 0x20 and 0x7F to 0x9F (the C1 controls of 8-bit
// character sets) become "?". With dropEndOfText the
// byte 0x1A is left out.
std::string displayText(std::string_view text, Charset charset,
                        bool dropEndOfText);

}  // namespace arklet
