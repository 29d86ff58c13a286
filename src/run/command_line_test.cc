/*
 * Runs argument lists through readCommandLine and checks what the other functions make of the
 * result. Two tables drive the main tests: one of command lines that name no directory or ask for
 * help, one of command lines that name a path. The path rows check both spellings kept in a
 * CommandLine, the upper-case text for reports and the typed one for opening files. Two short
 * tests then cover the added backslash and the version word. The tests share no state, so a row
 * can be added or moved freely.
 */
#include "run/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace arklet {
namespace {

// Whether the switch was given is no third value here, because /D can stand beside either outcome;
// the rows carry it in direct.
enum class Asks { NoDirectory, Help };

struct ScreenCase {
  const char* name;
  std::vector<std::string> arguments;
  Asks asks;
  bool direct;
};

TEST(CommandLineReading, BlankArgumentsNameNoDirectoryAndHelpWordsAskForHelp) {
  // In "switch cut at CR" the first argument is cut to "/D" before it is compared, so it counts as
  // the switch, and the loop stops before "mail". The two blanks left are trimmed to nothing.
  const std::vector<ScreenCase> cases = {
      {"no argument", {}, Asks::NoDirectory, false},
      {"empty argument", {""}, Asks::NoDirectory, false},
      {"only blanks", {"    "}, Asks::NoDirectory, false},
      {"several blank arguments", {"", " ", ""}, Asks::NoDirectory, false},
      {"/D alone", {"/D"}, Asks::NoDirectory, true},
      {"/d alone", {"/d"}, Asks::NoDirectory, true},
      {"/D and an empty path", {"/D", ""}, Asks::NoDirectory, true},
      {"switch cut at CR", {"/D\rjunk", "mail"}, Asks::NoDirectory, true},
      {"CR first", {"\r", "C:\\FD"}, Asks::NoDirectory, false},
      {"question mark", {"?"}, Asks::Help, false},
      {"slash question mark", {"/?"}, Asks::Help, false},
      {"dash question mark", {"-?"}, Asks::Help, false},
      {"blanks around ?", {"   ?  "}, Asks::Help, false},
      {"blanks around /?", {" /? "}, Asks::Help, false},
      {"/D and ?", {"/D", "?"}, Asks::Help, true},
      {"-h and /d", {"-h", "/d"}, Asks::Help, true},
      {"--help", {"--help"}, Asks::Help, false},
  };
  for (const ScreenCase& row : cases) {
    const CommandLine line = readCommandLine(row.arguments);
    // Both predicates are compared in every row, so a row also fails when the outcome it does not
    // expect is reported as well.
    EXPECT_EQ(namesNoDirectory(line), row.asks == Asks::NoDirectory)
        << row.name;
    EXPECT_EQ(isHelpRequest(line), row.asks == Asks::Help) << row.name;
    EXPECT_EQ(line.direct, row.direct) << row.name;
  }
}

// A command line that names a path, with the two forms it must yield: netmailPath is made from
// text, directory from typed.
struct PathCase {
  const char* name;
  std::vector<std::string> arguments;
  bool direct;
  // What the reports name the path by, and where files are opened.
  std::string netmailPath;
  std::string directory;
};

TEST(CommandLineReading, ArgumentsGiveThePathAndTheMode) {
  // In "/D between" the four blanks are the two that replace the switch and one joining blank on
  // each side of it. The row with a NUL gives its length, 8, because a string built from the bare
  // literal would end at the NUL.
  const std::vector<PathCase> cases = {
      {"/?X", {"/?X"}, false, "/?X\\", "/?X/"},
      {"? X", {"?", "X"}, false, "? X\\", "? X/"},
      {"tab before ?", {"\t?"}, false, "\t?\\", "\t?/"},
      {"lower case", {"c:\\fd\\mail"}, false, "C:\\FD\\MAIL\\", "c:/fd/mail/"},
      {"backslash kept", {"C:\\FD\\"}, false, "C:\\FD\\", "C:/FD/"},
      {"drive only", {"C:"}, false, "C:\\", "C:/"},
      {"relative", {"netmail"}, false, "NETMAIL\\", "netmail/"},
      {"/D after", {"C:\\FD", "/D"}, true, "C:\\FD\\", "C:/FD/"},
      {"/D before", {"/D", "C:\\FD"}, true, "C:\\FD\\", "C:/FD/"},
      {"/d before", {"/d", "Mail"}, true, "MAIL\\", "Mail/"},
      // The switch stands as two blanks where it was.
      {"/D between", {"My", "/D", "Mail"}, true, "MY    MAIL\\", "My    Mail/"},
      // A switch is an argument of its own: inside one it is part of a path.
      {"/D in a DOS path",
       {"C:\\FD/DATA"},
       false,
       "C:\\FD/DATA\\",
       "C:/FD/DATA/"},
      {"/d in a Unix path",
       {"/srv/data/nm"},
       false,
       "/SRV/DATA/NM\\",
       "/srv/data/nm/"},
      {"/D in a path and the switch",
       {"/d", "/Data/nm"},
       true,
       "/DATA/NM\\",
       "/Data/nm/"},
      {"path beginning /d", {"/dave"}, false, "/DAVE\\", "/dave/"},
      {"/D with blanks", {" /D "}, false, "/D\\", "/D/"},
      {"/D and path in one", {"/D nm"}, false, "/D NM\\", "/D nm/"},
      // Only the first switch counts; a further one is text.
      {"second /D",
       {"C:\\FD", "/D", "/D"},
       true,
       "C:\\FD    /D\\",
       "C:/FD    /D/"},
      {"second /d", {"/D", "nm", "/d"}, true, "NM /D\\", "nm /d/"},
      {"trailing tab", {"C:\\FD\t"}, false, "C:\\FD\t\\", "C:/FD\t/"},
      {"blanks inside", {"  MY  MAIL  "}, false, "MY  MAIL\\", "MY  MAIL/"},
      {"joined by one blank", {"my", "", "nm"}, false, "MY  NM\\", "my  nm/"},
      {"after CR ignored", {"C:\\FD\r", "/D"}, false, "C:\\FD\\", "C:/FD/"},
      {"after NUL ignored",
       {std::string("C:\\FD\0 x", 8), "/D"},
       false,
       "C:\\FD\\",
       "C:/FD/"},
      {"only a to z upper-cased",
       {"c:\\\x84nm\xE1"},
       false,
       "C:\\\x84NM\xE1\\",
       "c:/\x84nm\xE1/"},
  };
  for (const PathCase& row : cases) {
    const CommandLine line = readCommandLine(row.arguments);
    // A path must not be taken for a request: "?" and "X" join to "? X", which no longer equals
    // the help word.
    EXPECT_FALSE(namesNoDirectory(line) || isHelpRequest(line)) << row.name;
    EXPECT_EQ(line.direct, row.direct) << row.name;
    EXPECT_EQ(withTrailingBackslash(line.text), row.netmailPath) << row.name;
    // The backslash is added before the slashes are turned, so "c:\fd\mail" first gains its
    // closing backslash and then becomes "c:/fd/mail/".
    EXPECT_EQ(hostDirectory(line.typed), row.directory) << row.name;
  }
}

TEST(CommandLineReading, TrailingBackslashOnlyWhenMissing) {
  EXPECT_EQ(withTrailingBackslash("C:\\"), "C:\\");
  // A forward slash is no backslash.
  EXPECT_EQ(withTrailingBackslash("C:/"), "C:/\\");
  // Only the last byte is looked at: an ending of two backslashes is neither shortened nor
  // lengthened.
  EXPECT_EQ(withTrailingBackslash("A\\\\"), "A\\\\");
}

TEST(CommandLineReading, VersionIsTheOneWordAsTyped) {
  using Arguments = std::vector<std::string>;
  EXPECT_TRUE(isVersionRequest(readCommandLine(Arguments{"--version"})));
  EXPECT_TRUE(isVersionRequest(readCommandLine(Arguments{" --version "})));
  // The switch leaves blanks in front of the word, and trimming takes them from typed too, so the
  // exact comparison still matches.
  EXPECT_TRUE(isVersionRequest(readCommandLine(Arguments{"/D", "--version"})));
  EXPECT_FALSE(isVersionRequest(readCommandLine(Arguments{"--Version"})));
  // The joined text is "--version 2", and a further word makes it something other than the
  // request.
  EXPECT_FALSE(isVersionRequest(readCommandLine(Arguments{"--version", "2"})));
  EXPECT_FALSE(isVersionRequest(readCommandLine(Arguments{})));
}

}  // namespace
}  // namespace arklet
