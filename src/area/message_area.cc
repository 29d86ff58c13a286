#include "area/message_area.h"

#include <algorithm>
#include <utility>

#include "host/damaged_message.h"
#include "textfile/text.h"

namespace arklet {

namespace {

bool isLowerCaseLetter(char c) { return c >= 'a' && c <= 'z'; }

// Returns whether name is spelled exactly as a message's name is: its
// number's decimal text as numberText writes it, "-" before a negative one
// and no leading zero, then ".MSG". For a name whose number fits 16 bits
// that is name == numberText(*messageNumber(name)) + ".MSG", seen without
// making that text.
bool hasMessageForm(std::string_view name) {
  if (!name.ends_with(".MSG")) return false;
  std::string_view number = name.substr(0, name.size() - 4);
  if (number == "0") return true;
  if (number.starts_with('-')) number.remove_prefix(1);
  if (number.empty() || number[0] < '1' || number[0] > '9') return false;
  return std::all_of(number.begin(), number.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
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

std::optional<int16_t> messageNumber(std::string_view name) {
  const NumberPart part = numberPartOf(name);
  if (!fitsSixteenBits(part)) return std::nullopt;
  return valueOf(part);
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
    const std::string_view entry = entries_[next_];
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
      return name;
    }
  }
  return {};
}

NameList DirectorySearch::takeEntries() {
  NameList entries = std::move(entries_);
  entries_ = NameList();
  next_ = 0;
  return entries;
}

MessageArea::MessageArea(DirectorySearch& search, std::string directory)
    : search_(search), directory_(std::move(directory)) {}

void MessageArea::scan() {
  totalFound_ = 0;
  highestNumber_ = 0;
  entries_ = NameList();
  messages_.clear();
  unreached_.clear();
  outOfRange_.clear();
  for (std::string_view name = search_.findFirstName(directory_, ".MSG");
       !name.empty(); name = search_.findNextName()) {
    ++totalFound_;
    const std::optional<int16_t> number = messageNumber(name);
    if (!number) {
      // Counted, but no message number: reported as damaged in its place
      // among the numbers visited. The upper-case name is as long as its
      // entry, and its digits lie where the entry's do.
      const NumberPart part = numberPartOf(name);
      outOfRange_.push_back({search_.entryPlace(),
                             uint32_t(part.digits.data() - name.data()),
                             uint32_t(part.digits.size()), part.negative});
      continue;
    }
    if (*number > highestNumber_) highestNumber_ = *number;
    // Only the exact form n.MSG names message n; any other name's number
    // still counts for the highest. A name of that form whose number the
    // visit from 1 up never reaches is damaged.
    if (hasMessageForm(name)) {
      (*number > 0 ? messages_ : unreached_)
          .push_back({*number, search_.entryPlace()});
    }
  }
  entries_ = search_.takeEntries();
  // By number, and the names of one number (7.MSG, 7.msg) in the order of
  // their bytes: every one is visited.
  const auto byNumberThenName = [this](const Message& a, const Message& b) {
    if (a.number != b.number) return a.number < b.number;
    return entries_[a.place] < entries_[b.place];
  };
  std::sort(messages_.begin(), messages_.end(), byNumberThenName);
  std::sort(unreached_.begin(), unreached_.end(), byNumberThenName);
  std::sort(outOfRange_.begin(), outOfRange_.end(),
            [this](const OutOfRange& a, const OutOfRange& b) {
              if (a.negative != b.negative) return a.negative;
              const std::string_view aDigits =
                  entries_[a.place].substr(a.digitsAt, a.digitsSize);
              const std::string_view bDigits =
                  entries_[b.place].substr(b.digitsAt, b.digitsSize);
              if (aDigits == bDigits) {
                return entries_[a.place] < entries_[b.place];
              }
              // Of two numbers with one sign, the one with fewer digits is
              // the nearer to 0, and of two as long the one whose digits
              // sort first.
              const bool nearerToZero = aDigits.size() != bDigits.size()
                                            ? aDigits.size() < bDigits.size()
                                            : aDigits < bDigits;
              return nearerToZero != a.negative;
            });
}

void MessageArea::visitMessages(
    const std::function<void(const std::string& path)>& processMessage,
    const std::function<void(const DamagedMessage& damage)>& skipDamaged) {
  const auto skipOutOfRange = [this, &skipDamaged](const OutOfRange& name) {
    skipDamaged(DamagedMessage(error::kOverflow,
                               directory_ + std::string(entries_[name.place]),
                               "message number out of range"));
  };
  // Below every message number, then the messages, then above them.
  const auto firstAbove =
      std::find_if(outOfRange_.begin(), outOfRange_.end(),
                   [](const OutOfRange& name) { return !name.negative; });
  std::for_each(outOfRange_.begin(), firstAbove, skipOutOfRange);
  for (const auto& [number, place] : unreached_) {
    skipDamaged(DamagedMessage(error::kBadFileName,
                               directory_ + std::string(entries_[place]),
                               number == 0 ? "message number 0 is never visited"
                                           : "negative message number"));
  }
  // One path serves every message: its directory stays, its name changes.
  std::string path = directory_;
  for (const Message& message : messages_) {
    path.resize(directory_.size());
    path += entries_[message.place];
    processMessage(path);
  }
  std::for_each(firstAbove, outOfRange_.end(), skipOutOfRange);
}

}  // namespace arklet
