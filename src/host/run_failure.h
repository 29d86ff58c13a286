// The one failure type of a run: every failing operation throws it, and only
// the fatal-error exit catches it.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace arklet {

// Error numbers a run can end with; the report shows them as they stand.
namespace error {
inline constexpr int16_t kIllegalFunctionCall = 5;
inline constexpr int16_t kOverflow = 6;
inline constexpr int16_t kOutOfMemory = 7;
inline constexpr int16_t kOutOfStringSpace = 14;
inline constexpr int16_t kFileNotFound = 53;
inline constexpr int16_t kFileAlreadyOpen = 55;
inline constexpr int16_t kDeviceIoError = 57;
inline constexpr int16_t kDiskFull = 61;
inline constexpr int16_t kInputPastEndOfFile = 62;
inline constexpr int16_t kBadFileName = 64;
inline constexpr int16_t kTooManyFiles = 67;
inline constexpr int16_t kPermissionDenied = 70;
inline constexpr int16_t kDiskNotReady = 71;
inline constexpr int16_t kDiskMediaError = 72;
inline constexpr int16_t kPathFileAccessError = 75;
inline constexpr int16_t kPathNotFound = 76;
}  // namespace error

class RunFailure : public std::exception {
 public:
  // number: the error number; operation: what was being done ("cannot open
  // for appending"); file: the file concerned or empty; reason: why;
  // remedy: what the user can do about it, empty when nothing (the texts
  // are those of host/remedy.h).
  RunFailure(int16_t number, std::string operation, std::string file,
             std::string reason, std::string remedy = {});

  int16_t number() const { return number_; }
  const std::string& operation() const { return operation_; }
  const std::string& file() const { return file_; }
  const std::string& reason() const { return reason_; }
  const std::string& remedy() const { return remedy_; }

  // One line for standard error: "arklet: FILE: OPERATION: REASON; REMEDY"
  // (each part and its separator only when there is one), with every
  // control byte of it shown as \xNN, so that a file name cannot break the
  // line or reach a terminal as a control sequence.
  std::string diagnostic() const;
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  int16_t number_;
  std::string operation_;
  std::string file_;
  std::string reason_;
  std::string remedy_;
  std::string what_;
};

}  // namespace arklet
