#include "lists/exclude_list.h"

#include "host/remedy.h"
#include "textfile/text_reader.h"

namespace arklet {

void ExcludeList::load(Host& host) {
  const std::string path = host.resolveName("", std::string(kExcludeFileName));
  // The user keeps the list with any editor, so a LF alone ends a line too.
  TextReader reader =
      openListReader(host, path, LineEnds::CarriageReturnOrLineFeed,
                     remedy::excludeListTooLarge());
  names_.clear();
  if (reader.atEnd()) {
    // Nothing to exclude: leave no empty file behind.
    const std::unique_ptr<File> file = reader.release();
    host.deleteFile(path, *file);
    return;
  }
  while (!reader.atEnd()) {
    const TextLine line = reader.readLine();
    if (line.empty() || line.front() == ';') continue;
    names_.add(upperCase(line));
  }
}

bool ExcludeList::isExcluded(std::string_view fromName) const {
  // Most nodes exclude nobody: no name to make in upper case then.
  if (names_.text().empty()) return false;
  return names_.contains(upperCase(fromName));
}

}  // namespace arklet
