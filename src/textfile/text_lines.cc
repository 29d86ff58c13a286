#include "textfile/text_lines.h"

namespace arklet {

void TextLines::read(TextReader& reader) {
  lines_.clear();
  built_.clear();
  // Enough for most messages, which then take one allocation.
  lines_.reserve(128);
  TextLine line;
  do {
    std::string_view plain;
    if (reader.nextPlainLine(plain)) {
      lines_.push_back({true, plain.data(), 0, plain.size()});
    } else {
      reader.readLine(line);
      lines_.push_back({false, nullptr, built_.size(), line.size()});
      built_ += line;
    }
  } while (!reader.atEnd());
}

}  // namespace arklet
