#include "textfile/text_storage.h"

#include "host/run_failure.h"

namespace arklet {

namespace {
[[noreturn]] void outOfStringSpace() {
  throw RunFailure(error::kOutOfStringSpace, "out of text storage", "",
                   "MSGDUPE.AKL or EXCLUDE.AKL is too large");
}
}  // namespace

void TextStorage::requireTextFits(size_t length) {
  if (length > kTextCapacity) outOfStringSpace();
}

void TextStorage::resize(LongLivedText text, size_t length) {
  requireTextFits(length);
  size_t& slot = lengths_[static_cast<size_t>(text)];
  const size_t total = used_ - slot + length;
  if (total > kStorageCapacity) outOfStringSpace();
  slot = length;
  used_ = total;
}

}  // namespace arklet
