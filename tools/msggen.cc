// msggen: writes stored messages for trying Arklet out and for measuring it.
//
//   msggen sample DIR                    a small demonstration area
//   msggen area DIR COUNT SIZE [SEED]    COUNT messages of about SIZE bytes

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iterator>
#include <string>
#include <string_view>

#include "testing/stored_message.h"

namespace {

using arklet::testing::StoredMessage;
using arklet::testing::writeFileBytes;
using arklet::testing::writeNumberedMessage;
using namespace std::string_literals;

void writeSample(const std::filesystem::path& root) {
  const std::filesystem::path netmail = root / "netmail";
  std::filesystem::create_directories(netmail);

  // A tosser's high-water mark: a pseudo-message in 1.MSG whose reply field
  // holds the highest message number the tosser has scanned. A tosser that
  // rewrites it with a new date on every scan gives it a new key every
  // time; the line for its sender in EXCLUDE.AKL keeps it out of the
  // archive all the same.
  StoredMessage highWaterMark;
  highWaterMark.fromName = "Tosser";
  highWaterMark.toName = "Sysop";
  highWaterMark.subject = "High-water mark";
  highWaterMark.dateText = "17 Mar 94  23:00:00";
  highWaterMark.replyTo = 12;
  highWaterMark.body = "\0"s;
  writeNumberedMessage(netmail, 1, highWaterMark);

  StoredMessage zones;
  zones.fromName = "Jane Sysop";
  zones.toName = "John Point";
  zones.subject = "Zones and points";
  zones.dateText = "14 Mar 94  20:15:42";
  zones.origNet = 123;
  zones.origNode = 456;
  zones.destNet = 250;
  zones.destNode = 200;
  zones.attributes = 0x0181;
  zones.body =
      "\x01INTL 2:250/200 1:123/456\r"
      "\x01"
      "FMPT 5\r"
      "\x01TOPT 3\r"
      "\x01MSGID: 1:123/456.5 1a2b3c4d\r"
      "Hello John,\r"
      "\r"
      "this one crosses zones: it left my point in zone 1 and should\r"
      "reach your point in zone 2 by way of your boss node.\r"
      "\r"
      "Let me know when it arrives.\r"
      "\r"
      "Jane\r"
      "\0"s;
  writeNumberedMessage(netmail, 2, zones);

  StoredMessage longLine;
  longLine.fromName = "Mika Point";
  longLine.toName = "Jane Sysop";
  longLine.subject = "A long line";
  longLine.dateText = "15 Mar 94  08:02:11";
  longLine.origNet = 250;
  longLine.origNode = 100;
  longLine.destNet = 250;
  longLine.destNode = 200;
  longLine.attributes = 0x0001;
  longLine.body =
      "\x01MSGID: 2:250/100.7@fidonet 5e6f7a8b\r"
      "Hi Jane, my editor does not break lines, so this whole paragraph "
      "arrives as one long line of text that a reader has to wrap on its "
      "own, which is exactly what the archive should do when it copies a "
      "message like this one.\r"
      "\0"s;
  writeNumberedMessage(netmail, 3, longLine);

  StoredMessage notice;
  notice.fromName = "ARCmail";
  notice.toName = "Sysop";
  notice.subject = "ARCmail notice";
  notice.dateText = "15 Mar 94  03:00:00";
  notice.origNet = 250;
  notice.origNode = 200;
  notice.destNet = 250;
  notice.destNode = 200;
  notice.attributes = 0x0100;
  notice.body = "Mail bundle 00FA00C8.MO0 sent to 2:250/100.\r\0"s;
  writeNumberedMessage(netmail, 4, notice);

  StoredMessage plain;
  plain.fromName = "Kim Node";
  plain.toName = "Jane Sysop";
  plain.subject = "Nothing special";
  plain.dateText = "16 Mar 94  19:45:03";
  plain.origNet = 123;
  plain.origNode = 789;
  plain.destNet = 123;
  plain.destNode = 456;
  plain.body =
      "Jane,\r"
      "\r"
      "no kludges and no flags here, just a few words.\r"
      "\r"
      "Kim\r"
      "\0"s;
  writeNumberedMessage(netmail, 5, plain);

  StoredMessage crash;
  crash.fromName = "Mika Point";
  crash.toName = "Jane Sysop";
  crash.subject = "Crash reply";
  crash.dateText = "17 Mar 94  22:30:59";
  crash.origNet = 250;
  crash.origNode = 100;
  crash.destNet = 123;
  crash.destNode = 456;
  crash.attributes = 0x0003;
  crash.body =
      "\x01INTL 1:123/456 2:250/100\r"
      "\x01"
      "FMPT 7\r"
      "Got your message across the zones, thanks.\r"
      "\0"s;
  writeNumberedMessage(netmail, 12, crash);

  // A message a tosser was killed while writing: its file ends inside the
  // header. No run can read it; each one skips it, says so and exits 65,
  // and archives the rest.
  StoredMessage cutShort;
  cutShort.fromName = "Ruth Gateway";
  cutShort.toName = "Jane Sysop";
  cutShort.subject = "Cut short";
  cutShort.dateText = "17 Mar 94  23:59:58";
  cutShort.body = "This text never reached the disk.\r\0"s;
  writeFileBytes((netmail / "7.MSG").string(),
                 arklet::testing::storedMessageBytes(cutShort).substr(0, 120));

  writeFileBytes((root / "EXCLUDE.AKL").string(),
                 "; senders whose mail is not archived\r\n"
                 "ARCmail\r\n"
                 "; the tosser's high-water mark in 1.MSG\r\n"
                 "Tosser\r\n");
}

// A fixed generator (splitmix64) rather than <random> distributions, whose
// results differ between standard libraries: a seed must give the same area
// everywhere.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  unsigned below(unsigned n) { return static_cast<unsigned>(next() % n); }
  template <size_t N>
  const char* pick(const char* const (&items)[N]) {
    return items[below(N)];
  }

 private:
  uint64_t state_;
};

constexpr const char* kNames[] = {
    "Jane Sysop",   "John Point",    "Kim Node",     "Mika Point",
    "Lee Hub",      "Ana Moderator", "Tom Nodelist", "Ruth Gateway",
    "Sam Bossnode", "Eva Echo",      "Otto Zone",    "Ida Region"};
constexpr const char* kWords[] = {
    "the",     "node",     "mail",   "echo",    "point", "zone",    "net",
    "tonight", "poll",     "bundle", "crash",   "hold",  "route",   "file",
    "request", "nodelist", "modem",  "session", "sysop", "message", "reply",
    "archive", "weekly",   "and",    "to",      "of",    "is",      "we",
    "should",  "arrive",   "before", "after",   "again", "thanks",  "about"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr uint16_t kAttributes[] = {0x0000, 0x0001, 0x0100,
                                    0x0101, 0x0181, 0x0003};

std::string twoDigits(unsigned n) {
  return std::string{static_cast<char>('0' + n / 10 % 10),
                     static_cast<char>('0' + n % 10)};
}

// A line of words at least minLength bytes long (the last word may fall
// short of it) and never longer than maxLength; one word at least.
std::string wordLine(Random& random, size_t minLength, size_t maxLength) {
  std::string line = random.pick(kWords);
  while (line.size() < minLength) {
    std::string_view word = random.pick(kWords);
    if (line.size() + 1 + word.size() > maxLength) break;
    line += ' ';
    line += word;
  }
  return line;
}

std::string address(unsigned zone, unsigned net, unsigned node) {
  return std::to_string(zone) + ":" + std::to_string(net) + "/" +
         std::to_string(node);
}

StoredMessage areaMessage(Random& random, size_t size) {
  StoredMessage message;
  message.fromName = random.pick(kNames);
  message.toName = random.pick(kNames);
  message.subject = wordLine(random, 20 + random.below(40), 71);
  // One draw per statement: the operands of + are evaluated in no fixed
  // order, and a seed must give the same bytes with every compiler.
  const unsigned day = 1 + random.below(28);
  const char* month = random.pick(kMonths);
  const unsigned year = 90 + random.below(10);
  const unsigned hour = random.below(24);
  const unsigned minute = random.below(60);
  const unsigned second = random.below(60);
  message.dateText = twoDigits(day) + " " + month + " " + twoDigits(year) +
                     "  " + twoDigits(hour) + ":" + twoDigits(minute) + ":" +
                     twoDigits(second);
  message.origNet = static_cast<uint16_t>(1 + random.below(999));
  message.origNode = static_cast<uint16_t>(1 + random.below(999));
  message.destNet = static_cast<uint16_t>(1 + random.below(999));
  message.destNode = static_cast<uint16_t>(1 + random.below(999));
  message.attributes = kAttributes[random.below(std::size(kAttributes))];

  const unsigned origZone = 1 + random.below(4);
  const unsigned destZone =
      random.below(3) == 0 ? 1 + random.below(4) : origZone;
  const unsigned origPoint = random.below(2) == 0 ? 0 : 1 + random.below(20);
  std::string& body = message.body;
  if (destZone != origZone) {
    body += "\x01INTL " + address(destZone, message.destNet, message.destNode) +
            " " + address(origZone, message.origNet, message.origNode) + "\r";
  }
  if (origPoint != 0)
    body +=
        "\x01"
        "FMPT " +
        std::to_string(origPoint) + "\r";
  char serial[9];
  std::snprintf(serial, sizeof serial, "%08x",
                static_cast<unsigned>(random.next() & 0xFFFFFFFFU));
  body += "\x01MSGID: " + address(origZone, message.origNet, message.origNode) +
          (origPoint != 0 ? "." + std::to_string(origPoint) : "") + " " +
          serial + "\r";

  // Lines of 40 to 120 bytes until the next one would pass size.
  const size_t budget = size > 191 ? size - 191 : 0;
  do {
    body += wordLine(random, 40 + random.below(81), 120);
    body += '\r';
  } while (body.size() + 121 <= budget);
  body += '\0';
  return message;
}

bool parseNumber(std::string_view text, uint64_t& value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end && !text.empty();
}

void writeArea(const std::filesystem::path& dir, uint64_t count, uint64_t size,
               uint64_t seed) {
  std::filesystem::create_directories(dir);
  Random random(seed);
  for (uint64_t number = 1; number <= count; ++number) {
    writeNumberedMessage(dir, number,
                         areaMessage(random, static_cast<size_t>(size)));
  }
}

int usage() {
  std::fputs(
      "usage: msggen sample DIR\n"
      "       msggen area DIR COUNT SIZE [SEED]\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::string_view command = argc > 1 ? argv[1] : "";
    if (command == "sample" && argc == 3) {
      writeSample(argv[2]);
      return 0;
    }
    if (command == "area" && (argc == 5 || argc == 6)) {
      uint64_t count = 0;
      uint64_t size = 0;
      uint64_t seed = 1;
      if (!parseNumber(argv[3], count) || !parseNumber(argv[4], size) ||
          (argc == 6 && !parseNumber(argv[5], seed))) {
        return usage();
      }
      writeArea(argv[2], count, size, seed);
      return 0;
    }
    return usage();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "msggen: %s\n", e.what());
    return 1;
  }
}
