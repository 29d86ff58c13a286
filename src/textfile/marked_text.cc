#include "textfile/marked_text.h"

#include <algorithm>

namespace arklet {

namespace {

// Puts text, reversed, into room kept from one lookup to the next.
void reverseInto(std::string& room, std::string_view text) {
  room.resize(text.size());
  std::reverse_copy(text.begin(), text.end(), room.begin());
}

}  // namespace

void MarkedText::buildIndex() const {
  reversed_.assign(text_.rbegin(), text_.rend());
  entries_.clear();
  // In the reversed text every entry follows its mark; bytes after the last
  // mark of the text are no entry.
  for (size_t at = reversed_.find(mark_); at != std::string::npos;) {
    const size_t begin = at + 1;
    const size_t end = reversed_.find(mark_, begin);
    entries_.emplace_back(
        reversed_.data() + begin,
        (end == std::string::npos ? reversed_.size() : end) - begin);
    at = end;
  }
  std::sort(entries_.begin(), entries_.end());
  spanningResults_.clear();
  indexed_ = true;
}

bool MarkedText::contains(std::string_view pattern) const {
  if (!indexed_) buildIndex();
  if (entries_.empty()) return false;
  if (pattern.find(mark_) == std::string_view::npos) {
    // Found as the tail of an entry: reversed, it begins one.
    reverseInto(reversedPattern_, pattern);
    const std::string_view reversed = reversedPattern_;
    const auto found =
        std::lower_bound(entries_.begin(), entries_.end(), reversed);
    return found != entries_.end() && found->starts_with(reversed);
  }
  const auto known = spanningResults_.find(pattern);
  if (known != spanningResults_.end()) return known->second;
  const bool found = containsSpanning(pattern);
  spanningResults_.emplace(pattern, found);
  return found;
}

bool MarkedText::containsSpanning(std::string_view pattern) const {
  // The pattern spans entries: its part before its first mark is the tail
  // of an entry, each part after a mark a whole entry. Every place where it
  // could stand is found from one part's entries in the index; the part
  // with the fewest of them is taken, so that a text of many equal entries
  // is not walked through at every lookup.
  struct Part {
    std::string_view bytes;
    size_t end;  // where the part ends in the pattern
    bool whole;  // a whole entry, not only an entry's tail
  };
  std::vector<Part> parts;
  size_t begin = 0;
  for (size_t at = pattern.find(mark_); at != std::string_view::npos;
       at = pattern.find(mark_, begin)) {
    parts.push_back({pattern.substr(begin, at - begin), at, begin != 0});
    begin = at + 1;
  }
  parts.push_back({pattern.substr(begin), pattern.size(), true});
  using Range = std::pair<std::vector<std::string_view>::const_iterator,
                          std::vector<std::string_view>::const_iterator>;
  Range fewest{entries_.end(), entries_.end()};
  size_t fewestEnd = 0;
  bool first = true;
  for (const Part& part : parts) {
    std::string reversed(part.bytes.rbegin(), part.bytes.rend());
    const std::string_view key = reversed;
    Range range;
    if (part.whole) {
      range = std::equal_range(entries_.begin(), entries_.end(), key);
    } else {
      // The entries that begin with it, reversed: those it is the tail of.
      const auto begins = [&key](std::string_view entry) {
        return entry.substr(0, key.size());
      };
      range =
          std::equal_range(entries_.begin(), entries_.end(), key,
                           [&begins](std::string_view a, std::string_view b) {
                             return begins(a) < begins(b);
                           });
    }
    if (first || range.second - range.first < fewest.second - fewest.first) {
      fewest = range;
      fewestEnd = part.end;
      first = false;
    }
    if (range.first == range.second) return false;
  }
  const std::string_view text = text_;
  for (auto entry = fewest.first; entry != fewest.second; ++entry) {
    // Where the entry ends in the text, and so where the pattern would
    // begin.
    const size_t end = text.size() - size_t(entry->data() - reversed_.data());
    if (end < fewestEnd) continue;
    const size_t start = end - fewestEnd;
    if (text.substr(start, pattern.size()) == pattern &&
        start + pattern.size() < text.size() &&
        text[start + pattern.size()] == mark_) {
      return true;
    }
  }
  return false;
}

}  // namespace arklet
