// Loads arbitrary bytes as the ledger and the exclude list, and records the
// input as message keys. The first byte gives the length of the ledger's
// bytes that follow it; the rest is the exclude list. The first 160 bytes
// of the input and the 160 after them are the two keys.
//
// Checked: both lists load the lines the line rule gives; a ledger rewritten
// normally or kept after a failure holds the recorded keys and then every
// line it held before, each line once; a recorded
// key, whatever its bytes, is found again after a reload; every name line of
// the exclude list excludes the From names it ends with.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "host/posix_host.h"
#include "host/run_failure.h"
#include "lists/exclude_list.h"
#include "lists/saved_ledger.h"
#include "textfile/text.h"
#include "textfile/text_reader.h"

namespace {

using arklet::ExcludeList;
using arklet::kListMark;
using arklet::ledgerLineFor;
using arklet::RunFailure;
using arklet::SavedLedger;
using arklet::upperCase;
using arklet::fuzz::escaped;
using arklet::fuzz::filesStartingWith;
using arklet::fuzz::finding;
using arklet::fuzz::readFile;
using arklet::fuzz::referenceLines;
using arklet::fuzz::writeFile;

constexpr size_t kKeyLength = 160;
// Each name line is looked up a few ways; beyond this many lines the
// lookups would cost more than they find.
constexpr size_t kNamesLookedUp = 64;
const std::string kLedgerName(arklet::kLedgerFileName);
const std::string kExcludeName(arklet::kExcludeFileName);

std::string asLiteral(std::string_view bytes) {
  constexpr size_t kShown = 200;
  if (bytes.size() > kShown) {
    return "\"" + escaped(bytes.substr(0, kShown)) + "\"... (" +
           std::to_string(bytes.size()) + " bytes)";
  }
  return "\"" + escaped(bytes) + "\"";
}

std::vector<std::string> lineTexts(std::string_view bytes) {
  std::vector<std::string> lines;
  for (auto& line : referenceLines(bytes, 0)) {
    lines.push_back(std::move(line.text));
  }
  return lines;
}

// The ledger text that loading these lines gives.
std::string ledgerText(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + kListMark;
  return text;
}

void requireNoTemporaryLeft(const std::string& after) {
  const auto left = filesStartingWith(kLedgerName + ".");
  FUZZ_REQUIRE(left.empty(), after + " left the temporary ledger " +
                                 (left.empty() ? "" : left.front()) +
                                 " behind");
}

// The ledger bytes are loaded and rewritten twice: once kept after a
// failure, as a failing run leaves it, then closed normally.
void checkLedger(arklet::Host& host, std::string_view ledgerBytes,
                 std::string_view key, std::string_view key2) {
  writeFile(kLedgerName, ledgerBytes);
  const std::vector<std::string> old = lineTexts(ledgerBytes);
  const std::string keyLine = ledgerLineFor(key);
  {
    SavedLedger ledger(host, "");
    ledger.load();
    FUZZ_REQUIRE(ledger.text() == ledgerText(old),
                 "the ledger " + asLiteral(ledgerBytes) + " loads as " +
                     asLiteral(ledger.text()));
    for (const std::string& line : old) {
      if (ledgerLineFor(line) != line) continue;
      FUZZ_REQUIRE(ledger.contains(line),
                   "the loaded line " + asLiteral(line) + " is not found");
    }
    ledger.openOutput();
    ledger.reserve(key);
    ledger.recordReserved();
    FUZZ_REQUIRE(ledger.keepAfterFailure(), "a failed run's ledger over " +
                                                asLiteral(ledgerBytes) +
                                                " is not kept");
  }
  requireNoTemporaryLeft("a ledger kept after a failure");

  std::vector<std::string> kept{keyLine};
  for (const std::string& line : old) {
    if (std::find(kept.begin(), kept.end(), line) == kept.end()) {
      kept.push_back(line);
    }
  }
  SavedLedger ledger(host, "");
  ledger.load();
  FUZZ_REQUIRE(ledger.text() == ledgerText(kept),
               "after recording " + asLiteral(key) + " over the ledger " +
                   asLiteral(ledgerBytes) + " in a failed run, it loads as " +
                   asLiteral(ledger.text()) + " instead of " +
                   asLiteral(ledgerText(kept)));
  FUZZ_REQUIRE(ledger.contains(key),
               "the key " + asLiteral(key) + " is lost by a ledger left open");

  ledger.openOutput();
  ledger.reserve(key);
  ledger.recordReserved();
  ledger.reserve(key2);
  ledger.recordReserved();
  ledger.close();
  requireNoTemporaryLeft("closing the ledger");
  const std::string written = readFile(kLedgerName).value_or("(missing)");
  // The keys recorded, then the lines before them, each line once; a line
  // that ends in LF gets a NUL before its line end.
  std::vector<std::string> lines{keyLine};
  if (ledgerLineFor(key2) != keyLine) lines.push_back(ledgerLineFor(key2));
  for (const std::string& line : kept) {
    if (std::find(lines.begin(), lines.end(), line) == lines.end()) {
      lines.push_back(line);
    }
  }
  std::string expected;
  for (const std::string& line : lines) {
    expected +=
        line + (line.ends_with('\n') ? std::string(1, '\0') : "") + "\r\n";
  }
  FUZZ_REQUIRE(written == expected, "the closed ledger holds " +
                                        asLiteral(written) + " instead of " +
                                        asLiteral(expected));
  SavedLedger reloaded(host, "");
  reloaded.load();
  FUZZ_REQUIRE(reloaded.contains(key) && reloaded.contains(key2),
               "the keys " + asLiteral(key) + " and " + asLiteral(key2) +
                   " are not found after a reload; the ledger loads as " +
                   asLiteral(reloaded.text()));
}

void checkExcludeList(arklet::Host& host, std::string_view excludeBytes) {
  writeFile(kExcludeName, excludeBytes);
  std::vector<std::string> names;
  std::string expected;
  // The user's editor may end lines in LF alone.
  const bool tooLarge = excludeBytes.size() > arklet::kLargestTextFile;
  for (const auto& line : referenceLines(excludeBytes, 0, true)) {
    if (line.text.empty() || line.text.front() == ';') continue;
    names.push_back(line.text);
    expected += upperCase(line.text) + "|";
  }

  ExcludeList list;
  try {
    list.load(host);
  } catch (const RunFailure& failure) {
    FUZZ_REQUIRE(
        tooLarge && failure.number() == arklet::error::kOutOfStringSpace,
        std::string("loading the exclude list failed: ") + failure.what());
    return;
  }
  FUZZ_REQUIRE(!tooLarge, "an exclude file of " +
                              std::to_string(excludeBytes.size()) +
                              " bytes loads though it is over the read cap");
  FUZZ_REQUIRE(list.text() == expected,
               "the exclude list loads as " + asLiteral(list.text()) +
                   " instead of " + asLiteral(expected));
  const bool noData = excludeBytes.empty() || excludeBytes.front() == '\x1A';
  FUZZ_REQUIRE(readFile(kExcludeName).has_value() != noData,
               noData ? "an exclude list without data is left in place"
                      : "an exclude list with data was deleted");
  if (names.empty()) {
    FUZZ_REQUIRE(!list.isExcluded(""), "an empty list excludes the empty name");
  }

  for (size_t i = 0; i < std::min(names.size(), kNamesLookedUp); ++i) {
    const std::string& name = names[i];
    // From names are trimmed at both ends: a name line without a trailing
    // blank must catch its sender however its leading blanks stand.
    std::string_view fromName = name;
    fromName.remove_prefix(
        std::min(fromName.find_first_not_of(' '), fromName.size()));
    std::string lower(name);
    for (char& c : lower) {
      if (c >= 'A' && c <= 'Z') c = char(c + ('a' - 'A'));
    }
    const std::string_view tail =
        std::string_view(name).substr(name.size() / 2);
    FUZZ_REQUIRE(list.isExcluded(name) && list.isExcluded(lower) &&
                     list.isExcluded(tail),
                 "the name line " + asLiteral(name) +
                     " does not exclude itself, its lower case or its tail");
    FUZZ_REQUIRE(name.back() == ' ' || list.isExcluded(fromName),
                 "the name line " + asLiteral(name) + " does not exclude " +
                     asLiteral(fromName));
  }
}

void fuzzOneInput(std::string_view bytes) {
  arklet::PosixHost host;
  const size_t ledgerLength =
      bytes.empty() ? 0 : static_cast<unsigned char>(bytes.front());
  const std::string_view rest = bytes.substr(std::min<size_t>(1, bytes.size()));
  const std::string_view ledgerBytes = rest.substr(0, ledgerLength);
  const std::string_view excludeBytes =
      rest.substr(std::min(ledgerLength, rest.size()));
  const std::string_view key = bytes.substr(0, kKeyLength);
  const std::string_view key2 =
      bytes.substr(std::min(kKeyLength, bytes.size()), kKeyLength);
  checkLedger(host, ledgerBytes, key, key2);
  checkExcludeList(host, excludeBytes);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  arklet::fuzz::keepArtifactsInStartingDirectory(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  arklet::fuzz::runInput(data, size, fuzzOneInput);
  return 0;
}
