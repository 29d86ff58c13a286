#include "area/message_area.h"

#include <algorithm>
#include <limits>

#include "host/run_failure.h"
#include "textfile/text.h"

namespace arklet {

namespace {

bool endsWithIgnoringCase(std::string_view name, std::string_view suffix) {
  return name.size() >= suffix.size() &&
         upperCase(name.substr(name.size() - suffix.size())) ==
             upperCase(suffix);
}

}  // namespace

std::string numberText(int16_t value) { return std::to_string(value); }

int16_t messageNumber(std::string_view name, const std::string& file) {
  std::string_view text = name.substr(0, name.find('.'));
  size_t i = 0;
  while (i < text.size() &&
         (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) {
    ++i;
  }
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  int32_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > 32768) break;
  }
  if (negative) value = -value;
  if (value < std::numeric_limits<int16_t>::min() ||
      value > std::numeric_limits<int16_t>::max()) {
    throw RunFailure(error::kOverflow, "message number out of range",
                     file.empty() ? std::string(name) : file, "");
  }
  return int16_t(value);
}

std::string DirectorySearch::findFirstName(const std::string& directory,
                                           std::string_view suffix) {
  entries_ = host_.listFiles(directory);
  suffix_ = suffix;
  next_ = 0;
  return findNextName();
}

std::string DirectorySearch::findNextName() {
  while (next_ < entries_.size()) {
    const std::string& entry = entries_[next_++];
    if (entry.size() > suffix_.size() && endsWithIgnoringCase(entry, suffix_)) {
      entry_ = entry;
      return upperCase(entry);
    }
  }
  entry_.clear();
  return "";
}

MessageArea::MessageArea(DirectorySearch& search, TextStorage& storage,
                         std::string directory)
    : search_(search), storage_(storage), directory_(std::move(directory)) {}

void MessageArea::scan() {
  listing_.clear();
  totalFound_ = 0;
  highestNumber_ = 0;
  entries_.clear();
  std::vector<Numbered> numbered;
  for (std::string name = search_.findFirstName(directory_, ".MSG");
       !name.empty(); name = search_.findNextName()) {
    ++totalFound_;
    storage_.resize(LongLivedText::AreaListing,
                    listing_.size() + name.size() + 2);
    listing_ += kListMark;
    listing_ += name;
    listing_ += kListMark;
    const int16_t number =
        messageNumber(name, directory_ + search_.entryName());
    if (number > highestNumber_) highestNumber_ = number;
    // Only the exact form n.MSG names message n.
    if (number > 0 && name == numberText(number) + ".MSG") {
      numbered.push_back({number, search_.entryName()});
    }
  }
  // When a directory holds n.MSG in more than one letter case, the entry
  // spelled in upper case wins, or else the one listed first. Numbers are
  // sorted with their place in the listing, not the names.
  std::vector<std::pair<int16_t, uint32_t>> order;
  order.reserve(numbered.size());
  for (size_t i = 0; i < numbered.size(); ++i) {
    order.emplace_back(numbered[i].number, uint32_t(i));
  }
  std::sort(order.begin(), order.end());
  entries_.reserve(order.size());
  for (const auto& [number, index] : order) {
    Numbered& message = numbered[index];
    if (!entries_.empty() && entries_.back().number == number) {
      if (message.entry == numberText(number) + ".MSG") {
        entries_.back().entry = std::move(message.entry);
      }
      continue;
    }
    entries_.push_back(std::move(message));
  }
}

void MessageArea::visitMessages(
    const std::function<void(const std::string& path)>& processMessage) {
  for (visiting_ = 0; visiting_ < entries_.size(); ++visiting_) {
    processMessage(directory_ + entries_[visiting_].entry);
  }
}

void MessageArea::visitRemaining(
    const std::function<void(const std::string& path)>& visit) const {
  for (size_t n = visiting_ + 1; n < entries_.size(); ++n) {
    visit(directory_ + entries_[n].entry);
  }
}

}  // namespace arklet
