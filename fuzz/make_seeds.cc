// make_seeds: writes the seed corpus of the fuzz targets, a few inputs each,
// into DIR/<target>/, every stored message made by the message generator.
//
//   make_seeds DIR

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "testing/stored_message.h"

namespace {

using arklet::testing::StoredMessage;
using arklet::testing::storedMessageBytes;
using arklet::testing::writeFileBytes;
using namespace std::string_literals;
namespace fs = std::filesystem;

using Seeds = std::vector<std::pair<std::string, std::string>>;

// Every message gets the same header addresses, net 250 node 100 to net 250 node 200, so a seed's
// kludge lines can agree with them or contradict them.
StoredMessage addressed(std::string from, std::string to, std::string subject) {
  StoredMessage message;
  message.fromName = std::move(from);
  message.toName = std::move(to);
  message.subject = std::move(subject);
  message.origNet = 250;
  message.origNode = 100;
  message.destNet = 250;
  message.destNode = 200;
  return message;
}

Seeds messageSeeds() {
  Seeds seeds;

  StoredMessage kludges = addressed("Jane Sysop", "John Point", "Zones");
  kludges.attributes = 0x0181;
  // The literal is split before FMPT because F is a hex digit and would be read as part of the
  // \x01 escape. The s suffix keeps the NUL at the end, where a plain literal would be cut.
  kludges.body =
      "\x01INTL 2:250/200 1:123/456\r"
      "\x01"
      "FMPT 5\r"
      "\x01TOPT 3\r"
      "\x01MSGID: 1:123/456.5 1a2b3c4d\r"
      "Hello John,\r\rthis one crosses zones.\r\0"s;
  seeds.emplace_back("kludges", storedMessageBytes(kludges));

  StoredMessage msgid = addressed("Mika Point", "Jane Sysop", "Domain");
  msgid.body =
      "\x01msgid: 2:250/100.7@fidonet 5e6f7a8b\r"
      "\x01topt 12\r"
      "\x01INTL 2:250/200 2:250/100\r\0"s;
  seeds.emplace_back("msgid-domain", storedMessageBytes(msgid));

  StoredMessage longLines = addressed("Kim Node", "Jane Sysop", "Long");
  const std::string words = "words of five and more in a line ";
  std::string wrapped;
  while (wrapped.size() < 200) wrapped += words;
  // Each line meets the 79-byte wrap differently. The 100 x's hold no blank and break at 79, and
  // the 79 y's just fit. After 78 z's the blank is the 79th byte, so the piece has 78. The blank
  // before the 90 w's is the only one in reach, which makes the first piece empty.
  longLines.body = wrapped + "\r" + std::string(100, 'x') + "\r" +
                   std::string(79, 'y') + "\r" + std::string(78, 'z') +
                   " and on\r" + " " + std::string(90, 'w') + "\r\0"s;
  seeds.emplace_back("long-lines", storedMessageBytes(longLines));

  // This From name is a line of the exclude list that the message target writes, so its whole runs
  // must archive nothing.
  StoredMessage notice = addressed("ARCmail", "Sysop", "ARCmail notice");
  notice.attributes = 0x0100;
  notice.body = "Mail bundle sent.\r\0"s;
  seeds.emplace_back("excluded-sender", storedMessageBytes(notice));

  // Names and date with bytes a terminal or the ledger could trip over.
  StoredMessage controls =
      addressed("\x1b[2J\x9b\x31m Eve", "Bob\rEnd\n", "\x07\x08\x7f\x1a");
  controls.dateText = "01 Jan\r\n94\x1a\0 12:00:0"s;
  controls.attributes = 0xFFFF;
  // Text goes on after both the NUL and the 0x1A, and LF stands alone as well as before CR.
  controls.body = "line\nwith LF\n\rand more\r\x01INTL\tx\r\0after\x1Agone"s;
  seeds.emplace_back("control-bytes", storedMessageBytes(controls));

  StoredMessage single = addressed("Jane Sysop", "Kim Node", "Single");
  single.body = "\x01INTL 2:250/200\r\0"s;
  seeds.emplace_back("intl-single-address", storedMessageBytes(single));

  StoredMessage full = addressed(std::string(36, 'F'), "To", "Full");
  seeds.emplace_back("from-without-nul", storedMessageBytes(full));

  StoredMessage headerOnly = addressed("Jane Sysop", "Kim Node", "Empty");
  seeds.emplace_back("header-only", storedMessageBytes(headerOnly));
  // Cuts the file off before its header is complete.
  seeds.emplace_back("short", storedMessageBytes(headerOnly).substr(0, 100));
  return seeds;
}

Seeds textSeeds() {
  // Entries holding a NUL need the s suffix, and the end-mark literals are split because a and b
  // are hex digits.
  return {
      {"crlf", "a\r\nb\r\n"},
      {"cr-no-end", "a\rb"},
      {"lf-only", "a\nb\n"},
      {"lf-cr", "a\n\rb\r"},
      {"cr-cr", "a\r\rb"},
      {"nul", "a\0b\r\0\0\r"s},
      {"end-mark",
       "a\r\x1A"
       "b\r"},
      {"end-mark-first",
       "\x1A"
       "a\r"},
      {"message-text", "\x01MSGID: 2:250/100 1\rHello\r\r\0"s},
  };
}

Seeds listSeeds() {
  const std::string ledger =
      "Jane SysopJohn PointZones and points14 Mar 94  20:15:42\r\n"
      "Kim NodeJane SysopNothing special16 Mar 94  19:45:03\r\n"
      "Eve\x10MBob\x10P\x10@date\r\n";
  // Only a semicolon in the first column makes a comment, so the line with a blank before it
  // counts as a name.
  const std::string exclude =
      "; senders whose mail is not archived\r\n"
      "ARCmail\r\n  Areafix\r\nTrailing \r\n ;not a comment\r\n\r\n";
  // The first byte must equal the length of the ledger part: 0x0a covers "key1\nkey2\n", and 0x07
  // runs through the second 0x1A. The long ledger has 129 bytes; it must stay within 255 to fit
  // the one byte, which the target reads as unsigned.
  return {
      {"keys-and-names", char(ledger.size()) + ledger + exclude},
      {"lf-only",
       "\x0a"
       "key1\nkey2\nname1\nname2\n"},
      {"end-marks",
       "\x07"
       "key\r\x1Ax\x1A"
       "ARCmail\r\n"},
      {"ledger-only",
       "\x05"
       "a\r\nb\n"},
      {"empty", "\0"s},
  };
}

// Arguments separated by NUL bytes, as the command-line target splits them.
Seeds commandLineSeeds() {
  // The s suffix is needed wherever a NUL separates arguments; without it the seed would end at
  // the first one.
  return {
      {"path", "C:\\FD\\MAIL"},
      {"path-direct", "c:\\fd\\mail\0/d"s},
      {"direct-path", "/D\0C:\\FD\\MAIL"s},
      {"switch-in-path", "C:\\FD/DATA"},
      {"switch-in-unix-path", "/srv/data/netmail\0/D"s},
      {"two-switches", "C:\\FD\\MAIL\0/D\0/D"s},
      {"help", "/?"},
      {"help-word", "/d\0--help"s},
      {"version", " --version"},
      {"direct-only", "/d"},
      {"direct-with-blanks", "  /d  "},
      {"blank-arguments", "/D\0\0  "s},
      {"tab", "mail\t"},
      {"cut", "mail\rrest\0more"s},
      {"cut-switch", "/D\rrest\0more"s},
  };
}

// Names become file names, so they must be unique within a set. Files from an earlier run under
// other names stay in the directory.
void writeSeeds(const fs::path& dir, const Seeds& seeds) {
  fs::create_directories(dir);
  for (const auto& [name, bytes] : seeds) {
    writeFileBytes((dir / name).string(), bytes);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    (void)std::fputs("usage: make_seeds DIR\n", stderr);
    return 2;
  }
  // A failure in one set skips the later ones but leaves the files already written. Status 1 tells
  // it apart from wrong usage, which gives 2.
  try {
    const fs::path root = argv[1];
    writeSeeds(root / "message", messageSeeds());
    writeSeeds(root / "text_reader", textSeeds());
    writeSeeds(root / "lists", listSeeds());
    writeSeeds(root / "command_line", commandLineSeeds());
    return 0;
  } catch (const std::exception& e) {
    (void)std::fprintf(stderr, "make_seeds: %s\n", e.what());
    return 1;
  }
}
