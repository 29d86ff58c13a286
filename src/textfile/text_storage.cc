/*
 * Keeps a byte count for each long-lived text and their running sum, and holds no text itself.
 * resize is where both change; it checks before it stores, so a refused size leaves the counts as
 * they were. requireTextFits touches no count and judges one length alone.
 */
#include "textfile/text_storage.h"

#include <algorithm>

#include "host/run_failure.h"

namespace arklet {

namespace {

[[noreturn]] void outOfStringSpace(const std::string& file,
                                   std::string reason) {
  throw RunFailure(error::kOutOfStringSpace, "out of text storage", file,
                   std::move(reason));
}

const char* nameOf(LongLivedText text) {
  switch (text) {
    case LongLivedText::CommandText:
      return "the command line";
    case LongLivedText::NetmailPath:
      return "the netmail path";
    case LongLivedText::AreaListing:
      return "the list of *.MSG files";
    case LongLivedText::SavedLedger:
      return "MSGDUPE.AKL";
    case LongLivedText::ExcludeList:
      return "EXCLUDE.AKL";
  }
  return "a text";
}

}  // namespace

void TextStorage::requireTextFits(size_t length, const std::string& file) {
  if (length > kTextCapacity) {
    outOfStringSpace(file, "a line longer than 32767 bytes");
  }
}

size_t TextStorage::roomFor(LongLivedText text) const {
  const size_t others = used_ - lengths_[static_cast<size_t>(text)];
  return std::min(kTextCapacity, kStorageCapacity - others);
}

void TextStorage::resize(LongLivedText text, size_t length) {
  size_t& slot = lengths_[static_cast<size_t>(text)];
  // The old length comes off before the new one goes on, so a full storage still lets a text
  // shrink from 100 to 40: 65535 - 100 + 40 = 65475.
  const size_t total = used_ - slot + length;
  if (length > kTextCapacity || total > kStorageCapacity) {
    outOfStringSpace("", std::string(nameOf(text)) + " is too large");
  }
  slot = length;
  used_ = total;
}

}  // namespace arklet
