// The netmail area scan: lists the *.MSG files of the netmail directory,
// counts them, finds the highest message number and visits the messages in
// ascending number order.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/damaged_message.h"
#include "host/host.h"
#include "host/name_list.h"

namespace arklet {

// The decimal text of value: no blanks, no leading zeros, "-" before a
// negative value. Counts go through it as well as 16-bit numbers.
std::string numberText(int64_t value);

// Returns the number a listed name stands for: the text before its first
// "." read as a signed decimal number after blanks, tabs and line feeds,
// reading stopping at the first byte that cannot continue it (0 when there
// is none); nullopt when that number does not fit 16 bits.
std::optional<int16_t> messageNumber(std::string_view name);

// The run's one directory search, as the area scan uses it: names matching a
// wildcard in a directory, in upper case, one at a time.
class DirectorySearch {
 public:
  explicit DirectorySearch(Host& host) : host_(host) {}
  // Starts a search of directory (as the host names it) for names matching
  // "*" + suffix without regard to a-z case; returns the first name in upper
  // case, or "" when there is none. A name returned stays as it is until
  // the next name is asked for.
  std::string_view findFirstName(const std::string& directory,
                                 std::string_view suffix);
  // Returns the next name of the search started last, or "" when there is
  // no more.
  std::string_view findNextName();
  // Returns the place, among the entries takeEntries hands over, of the
  // entry behind the name findFirstName or findNextName returned last.
  uint32_t entryPlace() const { return uint32_t(next_ - 1); }
  // Ends the search and returns the directory's entries, every one that
  // was listed, in the order listed: a caller that keeps entries keeps
  // them without a copy.
  NameList takeEntries();

 private:
  Host& host_;
  NameList entries_;
  std::string suffix_;
  size_t next_ = 0;
  // The upper-case copy of the last name that has lower-case letters.
  std::string name_;
};

class MessageArea {
 public:
  // directory: the netmail directory as the host names it ("" or ending in
  // "/"). search must outlive the area.
  MessageArea(DirectorySearch& search, std::string directory);

  // Lists the directory's *.MSG files, however many. A name whose number
  // does not fit 16 bits is counted but raises no highest number: it names
  // no message the run can read.
  void scan();
  // Calls processMessage with the path of every listed message n.MSG, for
  // n from 1 to the highest number, in that order, the names of one number
  // in any case (7.MSG, 7.msg) each in the order of their bytes; and
  // skipDamaged, in ascending number order too, for each name whose number
  // does not fit 16 bits and each name of the form n.MSG whose n is 0 or
  // negative, which the visit from 1 up never reaches: all of these before
  // the first message but those above 32767, which come after the last.
  void visitMessages(
      const std::function<void(const std::string& path)>& processMessage,
      const std::function<void(const DamagedMessage& damage)>& skipDamaged);

  // Every *.MSG name counts, so there can be more than 32,767.
  int64_t totalFound() const { return totalFound_; }
  int16_t highestNumber() const { return highestNumber_; }

 private:
  DirectorySearch& search_;
  std::string directory_;
  int64_t totalFound_ = 0;
  int16_t highestNumber_ = 0;
  // The directory's entries, as the search listed them, and the messages
  // to visit by ascending number, each as its number and its entry's place
  // in entries_: a sparse area costs what its messages do, not what its
  // highest number does, and a full one 8 bytes a message besides its name.
  struct Message {
    int16_t number;
    uint32_t place;
  };
  static_assert(sizeof(Message) == 8);
  NameList entries_;
  std::vector<Message> messages_;
  // The names of the form n.MSG with n at most 0, by ascending number.
  std::vector<Message> unreached_;
  // A name whose number does not fit 16 bits: its entry's place, and its
  // sign and where in the name its digits without leading zeros lie.
  struct OutOfRange {
    uint32_t place;
    uint32_t digitsAt;
    uint32_t digitsSize;
    bool negative;
  };
  // In ascending number order, the names of one number by their bytes.
  std::vector<OutOfRange> outOfRange_;
};

}  // namespace arklet
