// Byte-string helpers shared by every subsystem. Texts are code-page-437
// bytes; only the letters a to z ever change case.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace arklet {

// The byte 0xFE: it begins most report lines, wraps every name of the area
// listing and follows every line of the loaded ledger.
inline constexpr char kListMark = '\xFE';

// The byte 0x1A: the data of a text file ends at it, and it marks the end
// of the archive's text.
inline constexpr char kEndOfText = 0x1A;

// The end of every line written: CR LF.
inline constexpr std::string_view kLineEnd = "\r\n";

// The text with the letters a to z in upper case; no other byte changes.
inline std::string upperCase(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = char(c - ('a' - 'A'));
  }
  return upper;
}

// Appends the pieces to out, one after another.
inline void appendPieces(std::string& out,
                         std::initializer_list<std::string_view> pieces) {
  size_t length = out.size();
  for (const std::string_view piece : pieces) length += piece.size();
  out.reserve(length);
  for (const std::string_view piece : pieces) out.append(piece);
}

// Returns the pieces one after another as one text.
inline std::string joined(std::initializer_list<std::string_view> pieces) {
  std::string text;
  appendPieces(text, pieces);
  return text;
}

}  // namespace arklet
