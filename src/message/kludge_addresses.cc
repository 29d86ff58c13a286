#include "message/kludge_addresses.h"

#include <string_view>

#include "host/run_failure.h"
#include "textfile/text.h"

namespace arklet {

namespace {

constexpr char kKludgeMark = 0x01;

std::string withoutLeadingBlanks(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  return first == std::string_view::npos ? "" : std::string(text.substr(first));
}

// The kludge text from byte position 6 on (counted from 1), or "".
std::string_view fromPositionSix(std::string_view kludge) {
  return kludge.size() >= 5 ? kludge.substr(5) : std::string_view();
}

// The address up to and including its first ".".
std::string_view beforePoint(const std::string& address) {
  return std::string_view(address).substr(0, address.find('.') + 1);
}

std::string_view pointPart(const std::string& address) {
  const size_t dot = address.find('.');
  return dot == std::string::npos ? std::string_view()
                                  : std::string_view(address).substr(dot);
}

// The work on one line, on the state of the pass over a text.
struct Pass {
  MessageHeader& header;
  const std::string& path;
  bool& intlSeen;
  bool& pointSeen;

  void intl(const std::string& kludge) {
    const std::string addresses = withoutLeadingBlanks(fromPositionSix(kludge));
    const size_t blank = addresses.find(' ');
    if (blank == std::string::npos) {
      throw RunFailure(error::kIllegalFunctionCall,
                       "INTL line holds a single address", path, "");
    }
    header.destAddress =
        addresses.substr(0, blank) + std::string(pointPart(header.destAddress));
    const size_t originBlank = kludge.find(' ', 5);
    header.origAddress = kludge.substr(originBlank + 1) +
                         std::string(pointPart(header.origAddress));
    intlSeen = true;
  }

  // A point line sets one address's point; the first one also resets the
  // other's, which an earlier MSGID line may have given.
  void point(const std::string& kludge, std::string& address,
             std::string& other) {
    if (!pointSeen) other = std::string(beforePoint(other)) + "0";
    address = std::string(beforePoint(address)) +
              withoutLeadingBlanks(fromPositionSix(kludge));
    pointSeen = true;
  }

  void msgid(const std::string& kludge) {
    const size_t blank = kludge.find(' ');
    const std::string_view id =
        blank == std::string::npos ? std::string_view(kludge)
                                   : std::string_view(kludge).substr(blank + 1);
    std::string origin;
    if (!id.empty() && id[0] != ' ' && id[0] != '@') origin += id[0];
    for (size_t i = 1; i < id.size() && id[i] != ' ' && id[i] != '@'; ++i) {
      origin += id[i];
    }
    if (origin.find('.') == std::string::npos) origin += ".0";
    header.origAddress = origin;
  }

  void line(std::string_view text) {
    if (text.empty() || text[0] != kKludgeMark) return;
    const std::string kludge = upperCase(text.substr(1));
    const std::string_view k = kludge;
    if (k.starts_with("INTL ")) {
      intl(kludge);
    } else if (k.starts_with("TOPT ")) {
      point(kludge, header.destAddress, header.origAddress);
    } else if (k.starts_with("FMPT ")) {
      point(kludge, header.origAddress, header.destAddress);
    } else if (k.starts_with("MSGID") && !intlSeen) {
      msgid(kludge);
    }
  }
};

// A zone that is still 0 is taken from the other address or dropped.
void completeZones(MessageHeader& header) {
  std::string& orig = header.origAddress;
  std::string& dest = header.destAddress;
  if (dest.starts_with("0:")) {
    const size_t colon = orig.find(':');
    const std::string zone =
        colon == std::string::npos ? "" : orig.substr(0, colon + 1);
    dest = zone + dest.substr(2);
  }
  if (orig.starts_with("0:")) orig.erase(0, 2);
  if (dest.starts_with("0:")) dest.erase(0, 2);
}

}  // namespace

KludgeAddresses::KludgeAddresses(MessageHeader& header, const std::string& path)
    : header_(header), path_(path) {}

void KludgeAddresses::line(std::string_view text) {
  if (text.empty() || text[0] != kKludgeMark) return;
  Pass{header_, path_, intlSeen_, pointSeen_}.line(text);
}

void KludgeAddresses::finish() { completeZones(header_); }

void resolveKludgeAddresses(TextReader& reader, MessageHeader& header) {
  KludgeAddresses kludges(header, reader.path());
  TextLine line;
  do {
    reader.readLine(line);
    kludges.line(line);
  } while (!reader.atEnd());
  kludges.finish();
}

}  // namespace arklet
