// The run's text storage, kept within the bounds the formats were made for.
#pragma once

#include <array>
#include <cstddef>

namespace arklet {

// The texts that live for the whole run and share the storage.
enum class LongLivedText {
  CommandText,
  NetmailPath,
  AreaListing,
  SavedLedger,
  ExcludeList,
};

// No text of the run may exceed kTextCapacity bytes, and the long-lived
// texts together may not exceed kStorageCapacity bytes; either failure is
// error 14, the way a too-large ledger or exclude list shows.
class TextStorage {
 public:
  static constexpr size_t kTextCapacity = 32767;
  static constexpr size_t kStorageCapacity = 65535;

  // Throws error 14 when a text of length bytes cannot exist.
  static void requireTextFits(size_t length);
  // Records that text now holds length bytes; throws error 14 when it is
  // too long or the long-lived texts no longer fit together.
  void resize(LongLivedText text, size_t length);
  // The bytes the long-lived texts hold together.
  size_t used() const { return used_; }

 private:
  std::array<size_t, 5> lengths_{};
  size_t used_ = 0;
};

}  // namespace arklet
