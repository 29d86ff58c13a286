#include "run/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace arklet {
namespace {

struct CommandCase {
  const char* name;
  std::string tail;
  bool help;
  bool direct;
  // Only for a path: what the reports name it by, and where files are opened.
  std::string netmailPath;
  std::string directory;
};

// The tail as the driver treats it: read, then trimmed a second time once the
// banner is out.
CommandLine settledCommand(std::string_view tail) {
  CommandLine line = readCommandLine(tail);
  trimCommandLine(line);
  return line;
}

TEST(CommandLineTest, TailsGiveHelpOrPathAndMode) {
  const std::vector<CommandCase> cases = {
      {"empty", "", true, false, "", ""},
      {"question mark", "?", true, false, "", ""},
      {"slash question mark", "/?", true, false, "", ""},
      {"dash question mark", "-?", true, false, "", ""},
      {"blanks around ?", "   ?  ", true, false, "", ""},
      {"blanks around /?", " /? ", true, false, "", ""},
      {"blanks around -?", "  -?", true, false, "", ""},
      {"only blanks", "    ", true, false, "", ""},
      {"/D alone", "/D", true, true, "", ""},
      {"/d alone", "/d", true, true, "", ""},
      {"/d with blanks", "  /d  ", true, true, "", ""},
      {"/?X is a path", "/?X", false, false, "/?X\\", "/?X/"},
      {"? X is a path", "? X", false, false, "? X\\", "? X/"},
      {"tab before ? is no blank", "\t?", false, false, "\t?\\", "\t?/"},
      {"lower case", "c:\\fd\\mail", false, false, "C:\\FD\\MAIL\\",
       "c:/fd/mail/"},
      {"trailing backslash kept", "C:\\FD\\MAIL\\", false, false,
       "C:\\FD\\MAIL\\", "C:/FD/MAIL/"},
      {"drive only", "C:", false, false, "C:\\", "C:/"},
      {"relative", "netmail", false, false, "NETMAIL\\", "netmail/"},
      {"/D after the path", "C:\\FD\\MAIL /D", false, true, "C:\\FD\\MAIL\\",
       "C:/FD/MAIL/"},
      {"/D before the path", "/D C:\\FD\\MAIL", false, true, "C:\\FD\\MAIL\\",
       "C:/FD/MAIL/"},
      {"/d before a lower-case path", "/d Mail", false, true, "MAIL\\",
       "Mail/"},
      {"/D inside the path", "C:\\FD/DATA", false, true, "C:\\FD  ATA\\",
       "C:/FD  ATA/"},
      {"/d inside a lower-case path", "c:\\fd/data", false, true,
       "C:\\FD  ATA\\", "c:/fd  ata/"},
      {"second /D stays", "C:\\FD\\MAIL /D /D", false, true,
       "C:\\FD\\MAIL    /D\\", "C:/FD/MAIL    /D/"},
      {"trailing tab kept", "C:\\FD\\MAIL\t", false, false, "C:\\FD\\MAIL\t\\",
       "C:/FD/MAIL\t/"},
      {"blanks inside kept", "  MY  MAIL  ", false, false, "MY  MAIL\\",
       "MY  MAIL/"},
      {"text after CR ignored", "C:\\FD\r /D", false, false, "C:\\FD\\",
       "C:/FD/"},
      {"text after NUL ignored", std::string("C:\\FD\0 /D", 9), false, false,
       "C:\\FD\\", "C:/FD/"},
      {"CR first gives help", "\r C:\\FD", true, false, "", ""},
      {"only a to z upper-cased", "c:\\\x84mail\xE1", false, false,
       "C:\\\x84MAIL\xE1\\", "c:/\x84mail\xE1/"},
  };
  for (const CommandCase& row : cases) {
    const CommandLine line = settledCommand(row.tail);
    EXPECT_EQ(isHelpRequest(line), row.help) << row.name;
    EXPECT_EQ(line.direct, row.direct) << row.name;
    if (row.help) continue;
    EXPECT_EQ(withTrailingBackslash(line.text), row.netmailPath) << row.name;
    EXPECT_EQ(hostDirectory(line.typed), row.directory) << row.name;
  }
}

TEST(CommandLineTest, TrailingBackslashOnlyWhenMissing) {
  EXPECT_EQ(withTrailingBackslash("C:\\"), "C:\\");
  // A forward slash is no backslash.
  EXPECT_EQ(withTrailingBackslash("C:/"), "C:/\\");
  EXPECT_EQ(withTrailingBackslash("A\\\\"), "A\\\\");
}

TEST(CommandLineTest, CommandTailJoinsArgumentsWithOneBlank) {
  struct TailCase {
    const char* name;
    std::vector<const char*> argv;
    std::string tail;
  };
  const std::vector<TailCase> cases = {
      {"no argument", {"arklet"}, ""},
      {"one argument", {"arklet", "C:\\FD\\MAIL"}, "C:\\FD\\MAIL"},
      {"switch and path", {"arklet", "/D", "mail"}, "/D mail"},
      {"argument with blanks", {"arklet", "a b", "c"}, "a b c"},
      {"empty argument", {"arklet", "", "x"}, " x"},
  };
  for (const TailCase& row : cases) {
    EXPECT_EQ(commandTail(int(row.argv.size()), row.argv.data()), row.tail)
        << row.name;
  }
}

}  // namespace
}  // namespace arklet
