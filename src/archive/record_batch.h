// Whole records that wait to go to the archive together, in one write.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace arklet {

// A queue of whole records, each with the key the journal notes for it.
class RecordBatch {
 public:
  // Adds one whole record: makeRecord(bytes) appends its bytes to bytes.
  template <typename MakeRecord>
  void add(std::string_view key, MakeRecord&& makeRecord) {
    makeRecord(bytes_);
    keys_ += key;
    records_.push_back({bytes_.size(), keys_.size()});
  }
  bool empty() const { return records_.empty(); }
  // How many records the batch holds.
  size_t size() const { return records_.size(); }
  // The bytes of every record, one after another.
  std::string_view bytes() const { return bytes_; }
  // Where record i ends in bytes(), and its key.
  size_t end(size_t i) const { return records_[i].end; }
  std::string_view key(size_t i) const {
    const size_t begin = i == 0 ? 0 : records_[i - 1].keyEnd;
    return std::string_view(keys_).substr(begin, records_[i].keyEnd - begin);
  }
  // Empties the batch; its room stays for the next one.
  void clear() noexcept {
    bytes_.clear();
    keys_.clear();
    records_.clear();
  }

 private:
  struct Record {
    size_t end;     // where the record ends in bytes_
    size_t keyEnd;  // where its key ends in keys_
  };
  std::string bytes_;
  std::string keys_;  // the records' keys, one after another
  std::vector<Record> records_;
};

}  // namespace arklet
