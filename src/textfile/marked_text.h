// A text of entries that each end in a mark byte, looked up the way the
// lists are searched: a pattern is found where the text holds it followed
// by the mark, anywhere, so also as the tail of a longer entry.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace arklet {

class MarkedText {
 public:
  // A pattern of at least this many bytes is first looked for by its last
  // this many bytes among those of the entries.
  static constexpr size_t kTailBytes = 16;

  explicit MarkedText(char mark) : mark_(mark) {}
  // A copy takes the text and builds an index of its own.
  MarkedText(const MarkedText& other)
      : mark_(other.mark_), text_(other.text_) {}
  MarkedText& operator=(const MarkedText& other) {
    if (this != &other) {
      mark_ = other.mark_;
      text_ = other.text_;
      indexed_ = false;
      tailsIndexed_ = false;
    }
    return *this;
  }

  void clear() {
    text_.clear();
    indexed_ = false;
    tailsIndexed_ = false;
  }
  // Keeps room for a text of bytes bytes, so that a text added to entry by
  // entry is not moved as it grows.
  void reserve(size_t bytes) { text_.reserve(bytes); }
  // Appends entry and the mark; the next lookup indexes the text anew.
  // REQUIRES: the text stays below 4 GiB, as every list read does.
  void add(std::string_view entry) {
    text_ += entry;
    text_ += mark_;
    indexed_ = false;
    tailsIndexed_ = false;
  }
  // Returns the entries, each followed by the mark.
  const std::string& text() const { return text_; }

  // Returns whether the text holds pattern followed by the mark. The first
  // lookup after a change builds an index over the entries, so that a
  // lookup does not read the whole text, also for a pattern that holds the
  // mark itself and so spans entries. A pattern of kTailBytes or more that
  // holds no mark needs only the hashes of the entries' last bytes when no
  // entry ends in its own: the sorted index is built for the rest.
  bool contains(std::string_view pattern) const;

 private:
  // Builds the index of the text as it stands.
  void buildIndex() const;
  // Builds tailHashes_ for the text as it stands.
  void buildTails() const;
  // The value tailHashes_ holds for tail, never 0.
  static uint32_t tailHash(std::string_view tail);
  // Whether an entry may end in the last kTailBytes of pattern: false only
  // when none does. REQUIRES: tailHashes_ built, pattern of kTailBytes or
  // more.
  bool mayEndAnEntry(std::string_view pattern) const;
  // Compares the entry whose mark stands at end with pattern, both read
  // backwards from their ends: less than 0, 0 or greater than 0 as the
  // entry orders before, with or after the pattern. With tailOnly, an entry
  // that ends in the pattern compares equal to it.
  int compareBackwards(uint32_t end, std::string_view pattern,
                       bool tailOnly) const;
  // Whether the entry whose mark stands at a orders before the one whose
  // mark stands at b, both read backwards.
  bool orderedBackwards(uint32_t a, uint32_t b) const;
  // contains() for a pattern that holds the mark. REQUIRES: the index is
  // built.
  bool containsSpanning(std::string_view pattern) const;

  char mark_;
  std::string text_;
  // Where the mark of each entry stands in the text, in the order of the
  // entries read backwards: a pattern is the tail of an entry when it,
  // read backwards, begins one of them. Bytes order as unsigned.
  mutable bool indexed_ = false;
  mutable std::vector<uint32_t> entryEnds_;
  // An open-addressed set of tailHash() of the last kTailBytes of every
  // entry as long, 0 in a free slot; its size is a power of two.
  mutable bool tailsIndexed_ = false;
  mutable std::vector<uint32_t> tailHashes_;
  // What contains() answered for each pattern holding the mark since the
  // index was built: a run looks many such keys up again.
  struct ViewHash {
    using is_transparent = void;  // NOLINT(readability-identifier-naming)
    size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>{}(text);
    }
  };
  mutable std::unordered_map<std::string, bool, ViewHash, std::equal_to<>>
      spanningResults_;
};

}  // namespace arklet
