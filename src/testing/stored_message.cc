#include "testing/stored_message.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace arklet::testing {
namespace {

// Fields too long are cut to the width without a NUL on purpose: readers
// must cope with such files, so tests need to be able to make them.
void putText(std::string& out, size_t offset, size_t width,
             std::string_view text) {
  const size_t n = std::min(width, text.size());
  std::copy_n(text.data(), n, out.begin() + static_cast<ptrdiff_t>(offset));
}

// Written byte by byte so the file's layout does not depend on the host's
// byte order or struct packing.
void putWord(std::string& out, size_t offset, uint16_t value) {
  out[offset] = static_cast<char>(value & 0xFF);
  out[offset + 1] = static_cast<char>(value >> 8);
}

}  // namespace

std::string storedMessageBytes(const StoredMessage& message) {
  std::string out(kBodyOffset, '\0');
  putText(out, kFromNameOffset, 36, message.fromName);
  putText(out, kToNameOffset, 36, message.toName);
  putText(out, kSubjectOffset, 72, message.subject);
  putText(out, kDateOffset, 20, message.dateText);
  putWord(out, kTimesReadOffset, message.timesRead);
  putWord(out, kDestNodeOffset, message.destNode);
  putWord(out, kOrigNodeOffset, message.origNode);
  putWord(out, kCostOffset, message.cost);
  putWord(out, kOrigNetOffset, message.origNet);
  putWord(out, kDestNetOffset, message.destNet);
  putWord(out, kReplyToOffset, message.replyTo);
  putWord(out, kAttributesOffset, message.attributes);
  putWord(out, kNextReplyOffset, message.nextReply);
  out += message.body;
  return out;
}

void writeFileBytes(const std::string& path, std::string_view bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) {
    throw std::runtime_error("cannot create " + path + ": " +
                             std::strerror(errno));
  }
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  file.close();
  if (!file) {
    throw std::runtime_error("cannot write " + path);
  }
}

void writeNumberedMessage(const std::filesystem::path& dir, uint64_t number,
                          const StoredMessage& message) {
  writeFileBytes((dir / (std::to_string(number) + ".MSG")).string(),
                 storedMessageBytes(message));
}

}  // namespace arklet::testing
