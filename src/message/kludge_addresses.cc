#include "message/kludge_addresses.h"

#include <algorithm>
#include <string_view>

#include "host/damaged_message.h"

namespace arklet {

namespace {

// A kludge line's keyword and the texts taken from it are read as in upper
// case: the line is looked through as it stands, and only the bytes taken
// into an address are put in upper case, once they are copied there.

std::string_view withoutLeadingBlanks(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string_view()
                                         : text.substr(first);
}

// The kludge text from byte position 6 on (counted from 1), or "".
std::string_view fromPositionSix(std::string_view kludge) {
  return kludge.size() >= 5 ? kludge.substr(5) : std::string_view();
}

// Returns the byte as upperCase() gives it.
char upperCaseOf(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c;
}

// Returns whether the kludge line begins with keyword, the letters a to z
// of the line read as in upper case.
bool beginsWith(std::string_view kludge, std::string_view keyword) {
  if (kludge.size() < keyword.size()) return false;
  for (size_t i = 0; i < keyword.size(); ++i) {
    if (upperCaseOf(kludge[i]) != keyword[i]) return false;
  }
  return true;
}

// Puts the letters a to z among the count bytes of address from position
// from on in upper case, as upperCase() does.
void upperCaseFrom(std::string& address, size_t from, size_t count) {
  for (size_t i = from; i < from + count; ++i) {
    address[i] = upperCaseOf(address[i]);
  }
}

// The address with what stands before its first "." (all of it when there
// is none) replaced by text in upper case.
void replaceBeforePoint(std::string& address, std::string_view text) {
  address.replace(0, address.find('.'), text);
  upperCaseFrom(address, 0, text.size());
}

// The address cut after its first "." (to nothing when there is none).
void cutAfterPoint(std::string& address) {
  address.erase(address.find('.') + 1);
}

// An INTL line names a destination and an origin; one that holds a single
// address, or none, is no kludge a message can carry.
[[noreturn]] void singleAddress(const std::string& path) {
  throw DamagedMessage(error::kIllegalFunctionCall, path,
                       "malformed INTL line");
}

void takeIntl(MessageHeader& header, std::string_view kludge,
              const std::string& path) {
  const std::string_view addresses =
      withoutLeadingBlanks(fromPositionSix(kludge));
  const size_t blank = addresses.find(' ');
  if (blank == std::string_view::npos) singleAddress(path);
  replaceBeforePoint(header.destAddress, addresses.substr(0, blank));
  const size_t originBlank = kludge.find(' ', 5);
  replaceBeforePoint(header.origAddress, kludge.substr(originBlank + 1));
}

// A point line sets one address's point; the first one also resets the
// other's, which an earlier MSGID line may have given.
void takePoint(std::string_view kludge, std::string& address,
               std::string& other, bool firstPoint) {
  if (firstPoint) {
    cutAfterPoint(other);
    other += '0';
  }
  const std::string_view point = withoutLeadingBlanks(fromPositionSix(kludge));
  cutAfterPoint(address);
  const size_t from = address.size();
  address += point;
  upperCaseFrom(address, from, point.size());
}

// The origin is the word after the line's first blank, up to a blank or the
// "@" of a domain; a blank or "@" right after that first blank is passed
// over, once.
void takeMsgid(std::string& origin, std::string_view kludge) {
  const size_t blank = kludge.find(' ');
  const std::string_view id =
      blank == std::string_view::npos ? kludge : kludge.substr(blank + 1);
  const size_t first = !id.empty() && (id[0] == ' ' || id[0] == '@') ? 1 : 0;
  size_t end = std::min(id.find(' ', 1), id.size());
  end = std::min(id.substr(0, end).find('@', 1), end);
  origin.assign(id.substr(first, end - first));
  upperCaseFrom(origin, 0, origin.size());
  if (origin.find('.') == std::string::npos) origin += ".0";
}

// A zone that is still 0 is taken from the other address or dropped.
void completeZones(MessageHeader& header) {
  std::string& orig = header.origAddress;
  std::string& dest = header.destAddress;
  if (dest.starts_with("0:")) {
    if (orig.size() >= 2 && orig[0] != ':' && orig[1] == ':') {
      dest[0] = orig[0];  // a zone of one digit takes the place of the 0
    } else {
      const size_t colon = orig.find(':');
      const size_t zoneLength = colon == std::string::npos ? 0 : colon + 1;
      dest.replace(0, 2, orig, 0, zoneLength);
    }
  }
  if (orig.starts_with("0:")) orig.erase(0, 2);
  if (dest.starts_with("0:")) dest.erase(0, 2);
}

}  // namespace

KludgeAddresses::KludgeAddresses(MessageHeader& header, const std::string& path)
    : header_(header), path_(path) {}

void KludgeAddresses::kludge(std::string_view text) {
  if (beginsWith(text, "INTL ")) {
    takeIntl(header_, text, path_);
    intlSeen_ = true;
  } else if (beginsWith(text, "TOPT ")) {
    takePoint(text, header_.destAddress, header_.origAddress, !pointSeen_);
    pointSeen_ = true;
  } else if (beginsWith(text, "FMPT ")) {
    takePoint(text, header_.origAddress, header_.destAddress, !pointSeen_);
    pointSeen_ = true;
  } else if (beginsWith(text, "MSGID") && !intlSeen_) {
    takeMsgid(header_.origAddress, text);
  }
}

void KludgeAddresses::finish() { completeZones(header_); }

}  // namespace arklet
