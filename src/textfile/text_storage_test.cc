#include "textfile/text_storage.h"

#include <gtest/gtest.h>

#include "host/run_failure.h"
#include "support/failure.h"

namespace arklet {
namespace {

using testing::failureNumber;

TEST(TextStorage, OneTextAtMost32767Bytes) {
  EXPECT_EQ(failureNumber([] { TextStorage::requireTextFits(32767); }), 0);
  EXPECT_EQ(failureNumber([] { TextStorage::requireTextFits(32768); }),
            error::kOutOfStringSpace);
  TextStorage storage;
  EXPECT_EQ(
      failureNumber([&] { storage.resize(LongLivedText::SavedLedger, 32768); }),
      error::kOutOfStringSpace);
  EXPECT_EQ(storage.used(), 0u);
}

// The long-lived texts share one total: a text that grows takes room from
// the others, one that shrinks gives it back, and a refused growth changes
// nothing.
TEST(TextStorage, LongLivedTextsShareTheTotal) {
  TextStorage storage;
  storage.resize(LongLivedText::SavedLedger, 32767);
  storage.resize(LongLivedText::AreaListing, 32767);
  EXPECT_EQ(storage.used(), 65534u);
  storage.resize(LongLivedText::ExcludeList, 1);
  EXPECT_EQ(
      failureNumber([&] { storage.resize(LongLivedText::ExcludeList, 2); }),
      error::kOutOfStringSpace);
  EXPECT_EQ(storage.used(), 65535u);
  storage.resize(LongLivedText::AreaListing, 100);
  storage.resize(LongLivedText::ExcludeList, 1000);
  EXPECT_EQ(storage.used(), 32767u + 100u + 1000u);
}

}  // namespace
}  // namespace arklet
