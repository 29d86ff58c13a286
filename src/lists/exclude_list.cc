#include "lists/exclude_list.h"

#include "textfile/text_reader.h"
#include "textfile/text_writer.h"

namespace arklet {

namespace {
constexpr char kNameEnd = '|';
}

void ExcludeList::load(Host& host, TextStorage& storage) {
  const std::string path = host.resolveName("", std::string(kExcludeFileName));
  TextReader reader = openListReader(host, path);
  text_.clear();
  if (reader.atEnd()) {
    // Nothing to exclude: leave no empty file behind.
    const std::unique_ptr<File> file = reader.release();
    deleteFile(host, path, *file);
    return;
  }
  while (!reader.atEnd()) {
    const TextLine line = reader.readLine();
    if (line.empty() || line.front() == ';') continue;
    storage.resize(LongLivedText::ExcludeList, text_.size() + line.size() + 1);
    text_ += upperCase(line);
    text_ += kNameEnd;
  }
}

bool ExcludeList::isExcluded(std::string_view fromName) const {
  std::string pattern = upperCase(fromName);
  pattern += kNameEnd;
  return text_.find(pattern) != std::string::npos;
}

}  // namespace arklet
