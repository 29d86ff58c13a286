/*
 * Keeps what a failed operation was, on which file and why, and joins it into one line for
 * standard error with the control bytes made visible.
 */
#include "host/run_failure.h"

#include <utility>

namespace arklet {

RunFailure::RunFailure(int16_t number, std::string operation, std::string file,
                       std::string reason, std::string remedy)
    : number_(number),
      operation_(std::move(operation)),
      file_(std::move(file)),
      reason_(std::move(reason)),
      remedy_(std::move(remedy)) {
  // Built once here, after the parts are set, so that what() only hands out a pointer and cannot
  // throw.
  what_ = diagnostic();
}

namespace {

// Bytes below 0x20, 0x7F and the C1 controls 0x80 to 0x9F.
bool isControl(unsigned char byte) {
  return byte < 0x20 || (byte >= 0x7F && byte <= 0x9F);
}

}  // namespace

std::string RunFailure::diagnostic() const {
  std::string text;
  if (!file_.empty()) text += file_ + ": ";
  text += operation_;
  if (!reason_.empty()) text += ": " + reason_;
  if (!remedy_.empty()) text += "; " + remedy_;
  std::string line = "arklet: ";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (!isControl(byte)) {
      line += c;
      continue;
    }
    constexpr std::string_view kHex = "0123456789ABCDEF";
    line += "\\x";
    // High half first: 0x1B gives 1 and 11, so \x1B.
    line += kHex[byte >> 4];
    line += kHex[byte & 0x0F];
  }
  return line;
}

}  // namespace arklet
