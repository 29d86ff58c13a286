// What opening a file came to, as a test compares it: the bytes the file
// begins with, "(none)" when the host found no file, or the error number.
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "host/file.h"
#include "support/failure.h"

namespace arklet::testing {

struct Outcome {
  std::string content;
  int error = 0;
  bool operator==(const Outcome&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
  return out << "{\"" << outcome.content << "\", " << outcome.error << "}";
}

// Returns what open() comes to, reading at most 64 bytes of the file.
inline Outcome outcomeOf(const std::function<std::unique_ptr<File>()>& open) {
  std::unique_ptr<File> file;
  const int error = failureNumber([&] { file = open(); });
  if (error != 0) return {"", error};
  if (!file) return {"(none)", 0};
  std::string bytes(64, '\0');
  bytes.resize(file->readAt(0, bytes.data(), bytes.size()));
  return {bytes, 0};
}

}  // namespace arklet::testing
