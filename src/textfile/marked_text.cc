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

bool MarkedText::containsBySearch(std::string_view pattern) const {
  for (size_t at = text_.find(pattern); at != std::string::npos;
       at = text_.find(pattern, at + 1)) {
    if (at + pattern.size() < text_.size() &&
        text_[at + pattern.size()] == mark_) {
      return true;
    }
  }
  return false;
}

bool MarkedText::contains(std::string_view pattern) const {
  if (pattern.find(mark_) != std::string_view::npos) {
    return containsBySearch(pattern);
  }
  if (!indexed_) buildIndex();
  if (entries_.empty()) return false;
  // The pattern reversed goes into room kept from one lookup to the next.
  reversedPattern_.resize(pattern.size());
  std::reverse_copy(pattern.begin(), pattern.end(), reversedPattern_.begin());
  const std::string_view reversed = reversedPattern_;
  const auto found =
      std::lower_bound(entries_.begin(), entries_.end(), reversed);
  return found != entries_.end() && found->starts_with(reversed);
}

}  // namespace arklet
