// The names of a directory's entries, kept in one byte string: a full
// netmail directory holds tens of thousands of short names, and a string
// object for each would cost more than the names themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace arklet {

class NameList {
 public:
  // Appends name, which holds no NUL. Throws std::bad_alloc, as when memory
  // runs out, when the names come to more than 4 GiB.
  void add(std::string_view name) {
    if (bytes_.size() > std::numeric_limits<uint32_t>::max()) {
      throw std::bad_alloc();
    }
    starts_.push_back(uint32_t(bytes_.size()));
    bytes_ += name;
    bytes_ += '\0';
  }

  size_t size() const { return starts_.size(); }
  bool empty() const { return starts_.empty(); }

  // Returns name i; a NUL follows its bytes, so that data() is a C string.
  // REQUIRES: i < size(). Valid until the list changes.
  std::string_view operator[](size_t i) const {
    const size_t end = i + 1 < starts_.size() ? starts_[i + 1] : bytes_.size();
    return std::string_view(bytes_).substr(starts_[i], end - 1 - starts_[i]);
  }

  // Keeps the names for which keep(i, name) returns true, in their order;
  // keep sees every name once, by its place before any was dropped.
  template <class Keep>
  void keepIf(Keep keep) {
    size_t kept = 0;
    size_t end = 0;
    for (size_t i = 0; i < starts_.size(); ++i) {
      const std::string_view name = (*this)[i];
      if (!keep(i, name)) continue;
      // A name moves only towards the front, over names dropped before it.
      if (end != starts_[i]) {
        std::memmove(bytes_.data() + end, name.data(), name.size() + 1);
      }
      starts_[kept++] = uint32_t(end);
      end += name.size() + 1;
    }
    starts_.resize(kept);
    bytes_.resize(end);
  }

 private:
  // Every name followed by a NUL, one after another.
  std::string bytes_;
  // Where each name begins in bytes_.
  std::vector<uint32_t> starts_;
};

}  // namespace arklet
