// The exclude list: EXCLUDE.AKL in the current directory, one From name per
// line, kept by the user. Messages from these senders are never archived.
#pragma once

#include <string>
#include <string_view>

#include "host/host.h"
#include "textfile/marked_text.h"
#include "textfile/text.h"

namespace arklet {

inline constexpr std::string_view kExcludeFileName = "EXCLUDE.AKL";

class ExcludeList {
 public:
  // Loads EXCLUDE.AKL from the current directory, creating it first when it
  // is missing and deleting it when it holds no data. A line ends at CR, CR
  // LF or LF alone. Empty lines and lines beginning with ";" are passed
  // over; every other line is a name, whole. Error 14 when the file holds
  // more than kLargestTextFile bytes.
  void load(Host& host);
  // Whether some name line ends with fromName, without regard to a-z case.
  bool isExcluded(std::string_view fromName) const;
  // Every name in upper case, each followed by "|".
  const std::string& text() const { return names_.text(); }

 private:
  // The mark that ends each name.
  static constexpr char kNameEnd = '|';
  MarkedText names_{kNameEnd};
};

}  // namespace arklet
