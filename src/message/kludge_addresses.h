// Completing a message's addresses from the kludge lines of its text: zone
// and point numbers travel there, not in the header.
#pragma once

#include <string>
#include <string_view>

#include "message/message_header.h"

namespace arklet {

// The byte a kludge line begins with.
inline constexpr char kKludgeMark = 0x01;

// Rewrites header.origAddress and header.destAddress from the INTL, TOPT,
// FMPT and MSGID lines of a message's text, then drops a zone that is still
// 0: line() with every line from the end of the header on, then finish().
class KludgeAddresses {
 public:
  // path: the message file, for the failures. REQUIRES: header and path
  // outlive the object.
  KludgeAddresses(MessageHeader& header, const std::string& path);
  // Takes one line of the text into the addresses. Throws a DamagedMessage
  // (error 5) for an INTL line that holds one address.
  void line(std::string_view text) {
    // Most lines of a text are no kludge: they cost the look at one byte.
    if (!text.empty() && text[0] == kKludgeMark) kludge(text.substr(1));
  }
  // Drops a zone that is still 0, taking it from the other address first.
  void finish();

 private:
  // A kludge line, the text after its 0x01.
  void kludge(std::string_view text);

  MessageHeader& header_;
  const std::string& path_;
  bool intlSeen_ = false;
  bool pointSeen_ = false;
};

}  // namespace arklet
