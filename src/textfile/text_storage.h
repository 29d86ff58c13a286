// The run's text storage, kept within the bounds the formats were made for.
#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace arklet {

// The texts that live for the whole run and share the storage.
enum class LongLivedText {
  CommandText,
  NetmailPath,
  AreaListing,
  SavedLedger,
  ExcludeList,
};

// The rule, as the formats' original text storage had it:
// - no text of the run holds more than kTextCapacity (32,767) bytes: a line
//   read from any file (NUL bytes, dropped, do not count), and each
//   long-lived text;
// - the long-lived texts together hold at most kStorageCapacity (65,535)
//   bytes: the command text, NetmailPath, the area listing (every name and
//   its two marks), the loaded ledger (every line and its mark) and the
//   exclude list (every name and its "|").
// Breaking either is error 14, whose message names the ledger and the
// exclude list, the texts that grow in practice.
class TextStorage {
 public:
  static constexpr size_t kTextCapacity = 32767;
  static constexpr size_t kStorageCapacity = 65535;

  // Throws error 14 when a text of length bytes cannot exist; file names
  // where the text was being read.
  static void requireTextFits(size_t length, const std::string& file = "");
  // Records that text now holds length bytes; throws error 14 when it is
  // too long or the long-lived texts no longer fit together.
  void resize(LongLivedText text, size_t length);
  // The most bytes text could hold with the other long-lived texts as they
  // are now.
  size_t roomFor(LongLivedText text) const;
  // The bytes the long-lived texts hold together.
  size_t used() const { return used_; }

 private:
  std::array<size_t, 5> lengths_{};
  size_t used_ = 0;
};

}  // namespace arklet
