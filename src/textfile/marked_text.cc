#include "textfile/marked_text.h"

#include <algorithm>
#include <bit>

namespace arklet {

int MarkedText::compareBackwards(uint32_t end, std::string_view pattern,
                                 bool tailOnly) const {
  const char* const text = text_.data();
  for (size_t k = 0;; ++k) {
    const bool entryDone = end == k || text[end - k - 1] == mark_;
    if (k == pattern.size()) return entryDone || tailOnly ? 0 : 1;
    if (entryDone) return -1;
    const auto a = static_cast<unsigned char>(text[end - k - 1]);
    const auto b = static_cast<unsigned char>(pattern[pattern.size() - k - 1]);
    if (a != b) return a < b ? -1 : 1;
  }
}

bool MarkedText::orderedBackwards(uint32_t a, uint32_t b) const {
  const char* const text = text_.data();
  for (uint32_t k = 0;; ++k) {
    const bool aDone = a == k || text[a - k - 1] == mark_;
    const bool bDone = b == k || text[b - k - 1] == mark_;
    if (aDone || bDone) return aDone && !bDone;
    const auto x = static_cast<unsigned char>(text[a - k - 1]);
    const auto y = static_cast<unsigned char>(text[b - k - 1]);
    if (x != y) return x < y;
  }
}

void MarkedText::buildIndex() const {
  // One pass finds the marks, one sort orders the entries; bytes after the
  // last mark of the text are no entry.
  entryEnds_.clear();
  for (size_t at = text_.find(mark_); at != std::string::npos;
       at = text_.find(mark_, at + 1)) {
    entryEnds_.push_back(uint32_t(at));
  }
  std::sort(entryEnds_.begin(), entryEnds_.end(),
            [this](uint32_t a, uint32_t b) { return orderedBackwards(a, b); });
  spanningResults_.clear();
  indexed_ = true;
}

uint32_t MarkedText::tailHash(std::string_view tail) {
  const auto hash = uint32_t(std::hash<std::string_view>{}(tail));
  return hash == 0 ? 1 : hash;
}

void MarkedText::buildTails() const {
  // Counted first, so that the set is made once at the size it needs.
  size_t entries = 0;
  size_t begin = 0;
  for (size_t at = text_.find(mark_); at != std::string::npos;
       at = text_.find(mark_, begin)) {
    if (at - begin >= kTailBytes) ++entries;
    begin = at + 1;
  }
  tailHashes_.assign(std::max<size_t>(16, std::bit_ceil(2 * entries + 1)), 0);
  const size_t mask = tailHashes_.size() - 1;
  begin = 0;
  for (size_t at = text_.find(mark_); at != std::string::npos;
       at = text_.find(mark_, begin)) {
    if (at - begin >= kTailBytes) {
      const uint32_t hash =
          tailHash(std::string_view(text_).substr(at - kTailBytes, kTailBytes));
      size_t slot = hash & mask;
      while (tailHashes_[slot] != 0 && tailHashes_[slot] != hash) {
        slot = (slot + 1) & mask;
      }
      tailHashes_[slot] = hash;
    }
    begin = at + 1;
  }
  tailsIndexed_ = true;
}

bool MarkedText::mayEndAnEntry(std::string_view pattern) const {
  const uint32_t hash = tailHash(pattern.substr(pattern.size() - kTailBytes));
  const size_t mask = tailHashes_.size() - 1;
  for (size_t slot = hash & mask; tailHashes_[slot] != 0;
       slot = (slot + 1) & mask) {
    if (tailHashes_[slot] == hash) return true;
  }
  return false;
}

bool MarkedText::contains(std::string_view pattern) const {
  const bool spanning = pattern.find(mark_) != std::string_view::npos;
  if (!spanning && pattern.size() >= kTailBytes) {
    if (!tailsIndexed_) buildTails();
    if (!mayEndAnEntry(pattern)) return false;
  }
  if (!indexed_) buildIndex();
  if (entryEnds_.empty()) return false;
  if (!spanning) {
    // Found as the tail of an entry: read backwards, it begins one.
    const auto found =
        std::lower_bound(entryEnds_.begin(), entryEnds_.end(), pattern,
                         [this](uint32_t end, std::string_view p) {
                           return compareBackwards(end, p, true) < 0;
                         });
    return found != entryEnds_.end() &&
           compareBackwards(*found, pattern, true) == 0;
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
  using Range = std::pair<std::vector<uint32_t>::const_iterator,
                          std::vector<uint32_t>::const_iterator>;
  Range fewest{entryEnds_.end(), entryEnds_.end()};
  size_t fewestEnd = 0;
  bool first = true;
  for (const Part& part : parts) {
    const bool tailOnly = !part.whole;
    Range range;
    range.first = std::lower_bound(
        entryEnds_.begin(), entryEnds_.end(), part.bytes,
        [this, tailOnly](uint32_t end, std::string_view bytes) {
          return compareBackwards(end, bytes, tailOnly) < 0;
        });
    range.second = std::upper_bound(
        range.first, entryEnds_.cend(), part.bytes,
        [this, tailOnly](std::string_view bytes, uint32_t end) {
          return compareBackwards(end, bytes, tailOnly) > 0;
        });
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
    const size_t end = *entry;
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
