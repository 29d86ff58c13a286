#include "host/run_failure.h"

#include <utility>

namespace arklet {

RunFailure::RunFailure(int16_t number, std::string operation, std::string file,
                       std::string reason)
    : number_(number),
      operation_(std::move(operation)),
      file_(std::move(file)),
      reason_(std::move(reason)) {
  what_ = diagnostic();
}

std::string RunFailure::diagnostic() const {
  std::string line = "arklet: ";
  if (!file_.empty()) line += file_ + ": ";
  line += operation_;
  if (!reason_.empty()) line += ": " + reason_;
  return line;
}

}  // namespace arklet
