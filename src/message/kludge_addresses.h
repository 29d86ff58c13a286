// Completing a message's addresses from the kludge lines of its text: zone
// and point numbers travel there, not in the header.
#pragma once

#include <string>
#include <string_view>

#include "message/message_header.h"
#include "textfile/text_reader.h"

namespace arklet {

// Reads every line from the reader's position to the end of the file and
// rewrites header.origAddress and header.destAddress from the INTL, TOPT,
// FMPT and MSGID lines, then drops a zone that is still 0. Error 62 when
// there is no text, 5 for an INTL line that holds one address.
void resolveKludgeAddresses(TextReader& reader, MessageHeader& header);
// The same a line at a time, for a reader of the lines that does more with
// them: line() with every line from the end of the header on, then
// finish().
class KludgeAddresses {
 public:
  // path: the message file, for the failures.
  KludgeAddresses(MessageHeader& header, const std::string& path);
  // Error 5 for an INTL line that holds one address.
  void line(std::string_view text);
  void finish();

 private:
  MessageHeader& header_;
  const std::string& path_;
  bool intlSeen_ = false;
  bool pointSeen_ = false;
};

}  // namespace arklet
