#include "textfile/marked_text.h"

#include <algorithm>

namespace arklet {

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
  indexed_ = true;
}

bool MarkedText::contains(std::string_view pattern) const {
  if (!indexed_) buildIndex();
  if (entries_.empty()) return false;
  // A pattern that holds the mark spans entries: its part after its last
  // mark is a whole entry, and the pattern is found where it ends with one
  // such entry. Any other pattern is found as the tail of an entry.
  const size_t lastMark = pattern.rfind(mark_);
  const std::string_view tail = lastMark == std::string_view::npos
                                    ? pattern
                                    : pattern.substr(lastMark + 1);
  // The tail reversed goes into room kept from one lookup to the next.
  reversedPattern_.resize(tail.size());
  std::reverse_copy(tail.begin(), tail.end(), reversedPattern_.begin());
  const std::string_view reversed = reversedPattern_;
  auto found = std::lower_bound(entries_.begin(), entries_.end(), reversed);
  if (lastMark == std::string_view::npos) {
    return found != entries_.end() && found->starts_with(reversed);
  }
  // Entries equal to the tail stand together in the sorted index.
  for (; found != entries_.end() && *found == reversed; ++found) {
    // Where the entry ends in the text.
    const size_t end = text_.size() - size_t(found->data() - reversed_.data());
    if (end >= pattern.size() &&
        std::string_view(text_).substr(end - pattern.size(), pattern.size()) ==
            pattern) {
      return true;
    }
  }
  return false;
}

}  // namespace arklet
