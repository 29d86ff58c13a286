// The lines of a text read once and kept, so that a message's text can be
// looked through and then copied without being read twice.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "textfile/text_reader.h"

namespace arklet {

class TextLines {
 public:
  // Reads every line from the reader's position to the end of its data, as
  // readLine() does: error 62 when there is none. A line that lies plain in
  // the reader's block is kept as a view into it, so the reader must hold
  // the whole file (holdsWholeFile()) and stay open while the lines are
  // used; the others are kept here.
  void read(TextReader& reader);

  size_t size() const { return lines_.size(); }
  std::string_view operator[](size_t n) const {
    const Line& line = lines_[n];
    return line.inBlock
               ? std::string_view(line.block, line.length)
               : std::string_view(built_).substr(line.offset, line.length);
  }

 private:
  struct Line {
    bool inBlock;
    const char* block;  // when inBlock
    size_t offset;      // in built_ otherwise
    size_t length;
  };
  std::vector<Line> lines_;
  std::string built_;
};

}  // namespace arklet
