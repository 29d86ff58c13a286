#include "area/message_area.h"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include "host/damaged_message.h"
#include "host/run_failure.h"
#include "textfile/text.h"

namespace arklet {

namespace {

bool isLowerCaseLetter(char c) { return c >= 'a' && c <= 'z'; }

// Whether name is spelled exactly as a message's name is: a positive
// number's decimal text as numberText writes it, digits with no leading
// zero, then ".MSG". For a name whose number fits 16 bits that is
// name == numberText(messageNumber(name)) + ".MSG", seen without making
// that text.
bool hasMessageForm(std::string_view name) {
  if (name.size() < 5 || name[0] < '1' || name[0] > '9' ||
      !name.ends_with(".MSG")) {
    return false;
  }
  const std::string_view digits = name.substr(1, name.size() - 5);
  return std::all_of(digits.begin(), digits.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

// The number of a name in message form (as hasMessageForm says) whose
// number fits 16 bits, read from its digits in the same look that checks
// its form: what messageNumber makes of such a name, for nearly every name
// listed. 0 for any other name.
int16_t messageFormNumber(std::string_view name) {
  // Five digits at most, so the value cannot overflow before it is checked.
  if (name.size() < 5 || name.size() > 9 || name[0] < '1' || name[0] > '9' ||
      !name.ends_with(".MSG")) {
    return 0;
  }
  int32_t value = 0;
  for (const char digit : name.substr(0, name.size() - 4)) {
    if (digit < '0' || digit > '9') return 0;
    value = value * 10 + (digit - '0');
  }
  return value <= std::numeric_limits<int16_t>::max()
             ? static_cast<int16_t>(value)
             : int16_t{0};
}

// A message to visit as messages_ holds it: its number (always positive),
// then its entry's place in the listing (below 2^32: no file system keeps
// that many entries in one directory), in one integer that sorts by both.
uint64_t numberAndPlace(int16_t number, size_t place) {
  return uint64_t(number) << 32 | uint64_t(place);
}
int16_t numberOf(uint64_t message) { return int16_t(message >> 32); }
size_t placeOf(uint64_t message) { return size_t(uint32_t(message)); }

// Puts messages in ascending number order, those of one number in the order
// listed, which is the order they come in. A stable counting sort by each
// byte of the number in turn, the low one first, does that in two passes
// over the messages, whatever their order; a comparing sort costs about
// twice as much for an area of a thousand messages.
void sortByNumber(std::vector<uint64_t>& messages) {
  std::vector<uint64_t> sorted(messages.size());
  for (const int shift : {32, 40}) {
    // Where the messages of each byte value start in sorted.
    std::array<size_t, 257> start{};
    for (const uint64_t message : messages) {
      ++start[((message >> shift) & 0xFF) + 1];
    }
    for (size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
    for (const uint64_t message : messages) {
      sorted[start[(message >> shift) & 0xFF]++] = message;
    }
    messages.swap(sorted);
  }
}

[[noreturn]] void throwNumberOutOfRange(std::string_view name,
                                        std::string_view directory,
                                        std::string_view entry) {
  // The file's name is made only here, for the diagnostic.
  std::string file(entry.empty() ? name : directory);
  if (!entry.empty()) file += entry;
  throw RunFailure(error::kOverflow, "message number out of range",
                   std::move(file), "");
}

// The number a name's text before its first "." is read as: its sign and
// its digits without leading zeros, however many there are.
struct NumberPart {
  bool negative = false;
  std::string_view digits;
};

NumberPart numberPartOf(std::string_view name) {
  // No byte the number is read from is a ".", so reading stops at the
  // first "." by itself.
  size_t i = 0;
  while (i < name.size() &&
         (name[i] == ' ' || name[i] == '\t' || name[i] == '\n')) {
    ++i;
  }
  NumberPart part;
  if (i < name.size() && (name[i] == '+' || name[i] == '-')) {
    part.negative = name[i] == '-';
    ++i;
  }
  while (i < name.size() && name[i] == '0') ++i;
  const size_t first = i;
  while (i < name.size() && name[i] >= '0' && name[i] <= '9') ++i;
  part.digits = name.substr(first, i - first);
  return part;
}

bool fitsSixteenBits(const NumberPart& part) {
  const std::string_view largest = part.negative ? "32768" : "32767";
  return part.digits.size() < largest.size() ||
         (part.digits.size() == largest.size() && part.digits <= largest);
}

// REQUIRES: fitsSixteenBits(part).
int16_t valueOf(const NumberPart& part) {
  int32_t value = 0;
  for (const char digit : part.digits) value = value * 10 + (digit - '0');
  return int16_t(part.negative ? -value : value);
}

}  // namespace

std::string numberText(int64_t value) { return std::to_string(value); }

int16_t messageNumber(std::string_view name, std::string_view directory,
                      std::string_view entry) {
  const NumberPart part = numberPartOf(name);
  if (!fitsSixteenBits(part)) throwNumberOutOfRange(name, directory, entry);
  return valueOf(part);
}

bool MessageArea::OutOfRange::operator<(const OutOfRange& other) const {
  if (negative != other.negative) return negative;
  // Of two numbers with one sign, the one with more digits is the farther
  // from 0, and of two as long the one whose digits sort last.
  const bool fartherFromZero = digits.size() != other.digits.size()
                                   ? digits.size() > other.digits.size()
                                   : digits > other.digits;
  const bool nearerToZero = digits.size() != other.digits.size()
                                ? digits.size() < other.digits.size()
                                : digits < other.digits;
  return negative ? fartherFromZero : nearerToZero;
}

std::string_view DirectorySearch::findFirstName(const std::string& directory,
                                                std::string_view suffix) {
  entries_ = host_.listFiles(directory);
  suffix_ = upperCase(suffix);
  next_ = 0;
  return findNextName();
}

std::string_view DirectorySearch::findNextName() {
  while (next_ < entries_.size()) {
    const std::string& entry = entries_[next_];
    ++next_;
    if (entry.size() <= suffix_.size()) continue;
    // Nearly every name of a netmail directory matches, most of them in
    // upper case already: only a name with a lower-case letter is copied,
    // in upper case, before it is compared.
    std::string_view name = entry;
    if (std::any_of(entry.begin(), entry.end(), isLowerCaseLetter)) {
      name_ = upperCase(entry);
      name = name_;
    }
    if (name.ends_with(suffix_)) {
      entry_ = entry;
      return name;
    }
  }
  entry_ = {};
  return {};
}

std::vector<std::string> DirectorySearch::takeEntries() {
  std::vector<std::string> entries = std::move(entries_);
  entries_.clear();
  next_ = 0;
  entry_ = {};
  return entries;
}

MessageArea::MessageArea(DirectorySearch& search, std::string directory)
    : search_(search), directory_(std::move(directory)) {}

void MessageArea::scan() {
  listing_.clear();
  totalFound_ = 0;
  highestNumber_ = 0;
  entries_.clear();
  messages_.clear();
  outOfRange_.clear();
  for (std::string_view name = search_.findFirstName(directory_, ".MSG");
       !name.empty(); name = search_.findNextName()) {
    ++totalFound_;
    listing_ += kListMark;
    listing_ += name;
    listing_ += kListMark;
    // Only the exact form n.MSG names message n; any other name's number
    // still counts for the highest, and may be out of range.
    int16_t number = messageFormNumber(name);
    const bool isMessage = number > 0;
    if (!isMessage) {
      const NumberPart part = numberPartOf(name);
      if (!fitsSixteenBits(part)) {
        // Counted, but no message number: reported as damaged in its place
        // among the numbers visited.
        outOfRange_.push_back(
            {part.negative, std::string(part.digits), search_.entryPlace()});
        continue;
      }
      number = valueOf(part);
    }
    if (number > highestNumber_) highestNumber_ = number;
    if (isMessage) {
      messages_.push_back(numberAndPlace(number, search_.entryPlace()));
    }
  }
  entries_ = search_.takeEntries();
  // When a directory holds n.MSG in more than one letter case, the entry
  // spelled in upper case wins, or else the one listed first. Numbers are
  // sorted with their place in the listing, not the names.
  sortByNumber(messages_);
  size_t kept = 0;
  for (const uint64_t message : messages_) {
    if (kept > 0 && numberOf(messages_[kept - 1]) == numberOf(message)) {
      if (hasMessageForm(entries_[placeOf(message)])) {
        messages_[kept - 1] = message;
      }
      continue;
    }
    messages_[kept++] = message;
  }
  messages_.resize(kept);
  std::stable_sort(outOfRange_.begin(), outOfRange_.end());
}

void MessageArea::visitMessages(
    const std::function<void(const std::string& path)>& processMessage,
    const std::function<void(const DamagedMessage& damage)>& skipDamaged) {
  const auto skipOutOfRange = [this, &skipDamaged](const OutOfRange& name) {
    skipDamaged(DamagedMessage(error::kOverflow,
                               directory_ + entries_[name.place],
                               "message number out of range"));
  };
  // Below every message number, then the messages, then above them.
  const auto firstAbove =
      std::find_if(outOfRange_.begin(), outOfRange_.end(),
                   [](const OutOfRange& name) { return !name.negative; });
  visiting_ = 0;
  std::for_each(outOfRange_.begin(), firstAbove, skipOutOfRange);
  // One path serves every message: its directory stays, its name changes.
  std::string path = directory_;
  for (visiting_ = 0; visiting_ < messages_.size(); ++visiting_) {
    path.resize(directory_.size());
    path += entries_[placeOf(messages_[visiting_])];
    processMessage(path);
  }
  std::for_each(firstAbove, outOfRange_.end(), skipOutOfRange);
}

void MessageArea::visitRemaining(
    const std::function<void(const std::string& path)>& visit) const {
  std::string path = directory_;
  for (size_t n = visiting_ + 1; n < messages_.size(); ++n) {
    path.resize(directory_.size());
    path += entries_[placeOf(messages_[n])];
    visit(path);
  }
}

}  // namespace arklet
