// The binary from the command line to the area scan: the help screen, how a
// typed path becomes the reported and the opened directory, which names the
// scan counts and visits, and the failures that end a run before any message
// is handled.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/expected_output.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "testing/stored_message.h"

namespace arklet::testing {
namespace {

using Terminal = RunOptions::Terminal;
using namespace std::string_literals;

// Runs the built program in fresh temporary directories and compares what comes out, byte for
// byte, with reports put together from shared pieces. A typical test walks a table of rows: it
// lays out files, starts the program with the row's arguments, then checks the exit status, the
// output streams and the files left behind. Stored messages come from one builder, and the
// expected report lines and ledger keys are derived from the same message, so input and
// expectation have to change together. No state passes from one row to the next, because the
// directory is made anew inside the loop.
std::vector<std::string> concat(std::vector<std::string> lines,
                                const std::vector<std::string>& more) {
  lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}

// The one line that the fatal-error exit writes to standard error.
void expectOneDiagnostic(const std::string& stderrBytes,
                         std::string_view mentions) {
  // The four checks work together: the prefix shows who speaks, and a single newline that is also
  // the last byte proves one complete line. A second line, or text after the newline, would fail.
  EXPECT_TRUE(stderrBytes.starts_with("arklet: ")) << stderrBytes;
  EXPECT_EQ(std::count(stderrBytes.begin(), stderrBytes.end(), '\n'), 1)
      << stderrBytes;
  EXPECT_TRUE(stderrBytes.ends_with("\n")) << stderrBytes;
  EXPECT_NE(stderrBytes.find(mentions), std::string::npos) << stderrBytes;
}

// A message whose From name tells which file it came from.
StoredMessage messageFrom(std::string fromName) {
  // The net and node numbers here are spelled out again in savedLines as 250/1.0 and 250/2.0, so a
  // change on one side needs the same change on the other.
  StoredMessage message;
  message.fromName = std::move(fromName);
  message.toName = "Sysop";
  message.subject = "Area scan";
  message.origNet = 250;
  message.origNode = 1;
  message.destNet = 250;
  message.destNode = 2;
  // The s suffix makes a std::string of the whole literal, seven bytes with the closing NUL. Built
  // from a plain character pointer, the body would end before the NUL and hold six.
  message.body = "Text.\r\0"s;
  return message;
}

// Gives the two report lines expected for one saved message. The sender's name is the part that
// varies, so tests that give every file its own name can read the order of saving from the report.
std::vector<std::string> savedLines(std::string_view fromName) {
  return {std::string(kSaving),
          "    from " + std::string(fromName) + ", 250/1.0 to Sysop, 250/2.0"};
}

struct ExitRow {
  const char* name;
  std::vector<std::string> args;
  int exitStatus;
  // Chooses the expected report: true for the help screen, false for a run over the empty
  // directory "nm". It is kept apart from exitStatus because help and a finished run can both end
  // with 0.
  bool help;
};

// A command line that names no directory shows the help screen as one that
// asks for it does, and ends with EX_USAGE. Without a terminal,
// console-device lines go to standard output, so both modes give the same
// bytes there.
TEST(CommandLine, HelpScreenEndsWithZeroWhenAskedForAndSixtyFourWhenNoPath) {
  const std::vector<ExitRow> rows = {
      {"no argument", {}, 64, true},
      {"empty argument", {""}, 64, true},
      {"blank argument", {"  "}, 64, true},
      {"empty arguments", {"", ""}, 64, true},
      {"switch alone", {"/D"}, 64, true},
      {"lower-case switch alone", {"/d"}, 64, true},
      {"switch and an unset variable", {"/D", ""}, 64, true},
      {"question mark", {"?"}, 0, true},
      {"slash question mark", {"/?"}, 0, true},
      {"dash question mark", {"-?"}, 0, true},
      {"question mark with blanks around it", {" ? "}, 0, true},
      {"double-dash help", {"--help"}, 0, true},
      {"dash h", {"-h"}, 0, true},
      {"switch and question mark", {"/D", "?"}, 0, true},
      {"question mark and switch", {"?", "/d"}, 0, true},
      {"switch and dash question mark", {"/D", "-?"}, 0, true},
      {"double-dash help with blanks around it", {" --help "}, 0, true},
      {"switch and double-dash help", {"/D", "--help"}, 0, true},
      {"dash h and lower-case switch", {"-h", "/d"}, 0, true},
      {"a path", {"nm"}, 0, false},
      {"switch and a path", {"/D", "nm"}, 0, false},
  };
  const std::vector<std::string> help = helpReport();
  // The blank after \xFE also ends the hex escape. A letter from A to F or a digit directly behind
  // it would be read as part of the number.
  const std::vector<std::string> emptyRun = {
      std::string(kBanner), std::string(kScanning),
      "\xFE Netmail directory is empty.", std::string(kComplete)};
  for (const ExitRow& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir cwd;
    // The directory is made for every row, so the rows with a path have something to scan and the
    // help rows can show that it stays empty.
    cwd.mkdir("nm");
    const RunResult result = runDirect(cwd, row.args);
    EXPECT_EQ(result.exitStatus, row.exitStatus);
    EXPECT_EQ(result.stdoutBytes, directReport(row.help ? help : emptyRun));
    // Standard error tells the two kinds of help run apart: the line about the missing directory
    // is expected with status 64 only, while help that was asked for leaves the stream empty.
    EXPECT_EQ(result.stderrBytes, row.exitStatus == 64 ? kNoDirectoryLine : "");
    if (row.help) {
      EXPECT_EQ(entriesOf(cwd.path()), std::vector<std::string>{"nm"});
      EXPECT_EQ(entriesOf(cwd.file("nm")), std::vector<std::string>{})
          << "a help run touches no file";
    }
  }
}

struct VersionRow {
  const char* name;
  std::vector<std::string> args;
  // Says whether the run gets a terminal besides its standard output. The row that has one checks
  // that the version line does not move there.
  Terminal terminal;
};

// The version line goes to standard output whatever the report mode, with
// no empty screen line and no banner, so that a script can read it.
TEST(CommandLine, VersionRequestWritesOneLineAndNothingElse) {
  const std::vector<VersionRow> rows = {
      {"double-dash version", {"--version"}, Terminal::None},
      {"with blanks around it", {" --version "}, Terminal::None},
      {"with the switch", {"/D", "--version"}, Terminal::None},
      {"terminal beside it", {"--version"}, Terminal::PtyStdoutRedirected},
  };
  for (const VersionRow& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir cwd;
    RunOptions options{.args = row.args, .workDir = cwd.path()};
    // The terminal is set after the braces because it differs by row. In the row with a terminal
    // and no switch, an ordinary report would go to the terminal, so an empty terminalBytes below
    // is a real check.
    options.terminal = row.terminal;
    const RunResult result = runArklet(options);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.stdoutBytes, "arklet 1.05\n");
    EXPECT_EQ(result.terminalBytes, "");
    EXPECT_EQ(result.stderrBytes, "");
    EXPECT_EQ(entriesOf(cwd.path()), std::vector<std::string>{})
        << "a version run touches no file";
  }
}

TEST(CommandLine, VersionLineThatCannotBeWrittenFails) {
  TempDir cwd;
  RunOptions options{.args = {"--version"}, .workDir = cwd.path()};
  // Makes the write of the version line fail. The run must then end with 1 and name standard
  // output, not end with 0 as if the line had arrived.
  options.closedStdoutPipe = true;
  const RunResult result = runArklet(options);
  EXPECT_EQ(result.exitStatus, 1);
  expectOneDiagnostic(result.stderrBytes, "standard output");
}

struct PathRow {
  const char* name;
  // The directory as the host names it, relative to the working directory.
  std::string directory;
  std::vector<std::string> args;
  // Includes the closing backslash, since the test appends nothing to it.
  std::string reportedPath;
  // True when a switch among the arguments sends the report to standard output; false when the
  // report is expected on the terminal.
  bool direct;
};

// The reports name the path in upper case with a backslash at its end; the
// files are opened with the case as typed and "/" for each backslash.
TEST(CommandLine, TypedPathNamesTheReportedAndTheOpenedDirectory) {
  // Arguments are expected to be joined by one blank, as "--help" and "foo" give "--help foo".
  // With "nm", "/D", "/D" the joined text is "nm /D /D"; the first switch leaves its two places
  // blank, so 1 + 2 + 1 = 4 blanks stand before the second one, which stays in the name. Outer
  // blanks are dropped, but a tab is kept.
  const std::vector<PathRow> rows = {
      {"lower case as typed", "nm", {"nm"}, "NM\\", false},
      {"switch after the path", "nm", {"nm", "/D"}, "NM\\", true},
      {"switch before the path", "nm", {"/D", "nm"}, "NM\\", true},
      {"lower-case switch", "nm", {"/d", "nm"}, "NM\\", true},
      {"switch inside the path", "n/Dm", {"n/Dm"}, "N/DM\\", false},
      {"switch inside the path and after it",
       "n/dm",
       {"n/dm", "/d"},
       "N/DM\\",
       true},
      {"second switch stays in the path",
       "nm    /D",
       {"nm", "/D", "/D"},
       "NM    /D\\",
       true},
      {"backslash between directories",
       "sub/nm",
       {"sub\\nm"},
       "SUB\\NM\\",
       false},
      {"trailing backslash", "nm", {"nm\\"}, "NM\\", false},
      {"mixed case opens as typed",
       "MixedCase",
       {"MixedCase"},
       "MIXEDCASE\\",
       false},
      {"blanks around the path", "nm", {" nm  "}, "NM\\", false},
      {"tab after the path", "nm\t", {"nm\t", "/D"}, "NM\t\\", true},
      {"accented letters keep their case",
       "n\xA0m",
       {"n\xA0m"},
       "N\xA0M\\",
       false},
      // The Unix spellings count only as the whole text, as typed.
      {"help word run on", "--helpx", {"--helpx"}, "--HELPX\\", false},
      {"help word and more",
       "--help foo",
       {"--help", "foo"},
       "--HELP FOO\\",
       false},
      {"directory named -h given as ./-h", "-h", {"./-h"}, "./-H\\", false},
      {"dash h in upper case", "-H", {"-H"}, "-H\\", false},
      {"help word in upper case", "--HELP", {"--HELP"}, "--HELP\\", false},
      {"version word in mixed case",
       "--Version",
       {"--Version", "/D"},
       "--VERSION\\",
       true},
      {"version word and more",
       "--version 2",
       {"--version", "2"},
       "--VERSION 2\\",
       false},
  };
  const StoredMessage message = messageFrom("Alice");
  for (const PathRow& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir cwd;
    cwd.mkdir(row.directory);
    // The message lies under the exact spelling in row.directory, so on a file system that tells
    // case apart the run finds it only if it opens the path as typed and not as reported.
    writeFileBytes(cwd.file(row.directory + "/1.MSG"),
                   storedMessageBytes(message));
    RunOptions options{.args = row.args, .workDir = cwd.path()};
    // A terminal with standard output redirected gives the two report modes different
    // destinations. Without a terminal both would write the same bytes to standard output, and the
    // row's direct flag could not be checked.
    options.terminal = Terminal::PtyStdoutRedirected;
    // Pins the locale, so the expected bytes, such as the unchanged \xA0, do not hang on the
    // locale the tests are started in.
    options.env = {"LC_ALL=C"};
    const RunResult result = runArklet(options);

    const std::vector<std::string> report =
        concat({std::string(kBanner), std::string(kScanning),
                "\xFE 1 message(s) total in " + row.reportedPath},
               concat(savedLines("Alice"),
                      {"\xFE 1 message(s) saved.", std::string(kComplete)}));
    EXPECT_EQ(result.exitStatus, 0);
    if (row.direct) {
      EXPECT_EQ(result.stdoutBytes, directReport(report));
      EXPECT_EQ(result.terminalBytes, "");
    } else {
      EXPECT_EQ(result.terminalBytes, joinedLines(report));
      // In terminal mode standard output still gets empty lines, one for each report line and one
      // more. The report here has seven entries, so eight empty lines are expected.
      EXPECT_EQ(result.stdoutBytes,
                joinedLines(std::vector<std::string>(report.size() + 1)));
    }
    // The ledger belongs in the directory that was opened and holds the key of the one message,
    // ended by CR LF.
    EXPECT_EQ(cwd.read(row.directory + "/MSGDUPE.AKL"),
              keyOf(message) + "\r\n");
    // The archive is made in the working directory, not beside the messages.
    EXPECT_TRUE(cwd.exists("NETMAIL.MSG"));
  }
}

// Only the letters a to z, as the reports upper-case a path.
std::string upperCaseAToZ(std::string text) {
  for (char& c : text) {
    // The explicit range leaves other bytes alone whatever the locale: 'd' becomes 'D', while a
    // slash, a digit or an accented letter passes through.
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  }
  return text;
}

// Holds no reported path, since that depends on where the temporary directory lies. The test works
// it out from the absolute path at run time.
struct AbsolutePathRow {
  const char* name;
  // The netmail directory, relative to the working directory.
  std::string directory;
  // The arguments; "@" stands for the directory's absolute path.
  std::vector<std::string> args;
  bool direct;
};

// On this host every absolute path holds slashes, so "/data" or "/Data" in
// one is part of the path, and only an argument of its own is the switch.
TEST(CommandLine, SlashDInsideAnAbsolutePathIsPartOfThePath) {
  const std::vector<AbsolutePathRow> rows = {
      {"lower-case /d in the path", "data/netmail", {"@"}, false},
      {"upper-case /D in the path", "Data/Mail", {"@"}, false},
      {"switch before the path", "srv/data/netmail", {"/D", "@"}, true},
      {"lower-case switch after the path", "Data/dave", {"@", "/d"}, true},
  };
  const StoredMessage message = messageFrom("Alice");
  for (const AbsolutePathRow& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir cwd;
    cwd.mkdir(row.directory);
    writeFileBytes(cwd.file(row.directory + "/1.MSG"),
                   storedMessageBytes(message));
    const std::string absolute = cwd.file(row.directory);
    // Guards the premise of the test: without "/data" or "/Data" in the path, a pass would say
    // nothing about a switch found inside it.
    ASSERT_TRUE(absolute.find("/data") != std::string::npos ||
                absolute.find("/Data") != std::string::npos);
    std::vector<std::string> args = row.args;
    // Only an element equal to "@" as a whole is replaced, so "/D" stays as it is. The explicit
    // std::string is needed because std::replace takes the old and the new value as one type.
    std::replace(args.begin(), args.end(), std::string("@"), absolute);
    RunOptions options{.args = args, .workDir = cwd.path()};
    options.terminal = Terminal::PtyStdoutRedirected;
    options.env = {"LC_ALL=C"};
    const RunResult result = runArklet(options);

    // The temporary directory's own part of the path is upper-cased too, so the helper runs over
    // the whole absolute path. Its slashes stay, and only the closing backslash is added.
    const std::vector<std::string> report =
        concat({std::string(kBanner), std::string(kScanning),
                "\xFE 1 message(s) total in " + upperCaseAToZ(absolute) + "\\"},
               concat(savedLines("Alice"),
                      {"\xFE 1 message(s) saved.", std::string(kComplete)}));
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.stderrBytes, "");
    if (row.direct) {
      EXPECT_EQ(result.stdoutBytes, directReport(report));
      EXPECT_EQ(result.terminalBytes, "");
    } else {
      EXPECT_EQ(result.terminalBytes, joinedLines(report));
    }
    EXPECT_EQ(cwd.read(row.directory + "/MSGDUPE.AKL"),
              keyOf(message) + "\r\n");
  }
}

struct Entry {
  std::string name;
  // The default lets a table row write a plain file as {"1.MSG"} and spell out the flag for a
  // directory only.
  bool directory = false;
};

// Lists one directory and what the scan makes of it. The total can exceed the visited and damaged
// names together, because a name such as "01.MSG" is counted and then passed over without a
// notice.
struct ScanRow {
  const char* name;
  std::vector<Entry> entries;
  // The count line's number; 0 for the empty-directory line.
  int totalFound;
  // The names of the files archived, in the order they are visited.
  std::vector<std::string> visited;
  // The names reported as damaged before the first message, in that order,
  // each with its reason.
  std::vector<std::pair<std::string, std::string>> damaged = {};
};

TEST(AreaScan, CountsEveryListedNameAndVisitsOnlyNumberedOnes) {
  const std::string zero = "message number 0 is never visited";
  const std::string negative = "negative message number";
  // A number counts only in its plain spelling: "0007.MSG", "+6.MSG" and "-0.MSG" are counted but
  // neither visited nor reported, while "-1.MSG" is well written yet below 1 and so reported as
  // damaged. Order is by number first, then by bytes: 'M' is 77 and 'm' is 109, so "7.MSG" comes
  // before "7.Msg" and "7.msg". Directories and names with a leading dot are not counted.
  const std::vector<ScanRow> rows = {
      {"empty directory", {}, 0, {}},
      {"names that are no message number",
       {{"0007.MSG"}, {"01.MSG"}, {"ABC.MSG"}, {"-03.MSG"}, {"12A.MSG"}},
       5,
       {}},
      {"names of numbers the visit never reaches",
       {{"0.MSG"}, {"-1.MSG"}, {"-32768.MSG"}, {"1.MSG"}, {"0.msg"}},
       5,
       {"1.MSG"},
       {{"-32768.MSG", negative},
        {"-1.MSG", negative},
        {"0.MSG", zero},
        {"0.msg", zero}}},
      {"signs and zeros that no number is written with",
       {{"+6.MSG"}, {"-0.MSG"}, {"-007.MSG"}, {"2.MSG"}},
       4,
       {"2.MSG"}},
      {"every name of one number, in the order of its bytes",
       {{"7.msg"}, {"7.MSG"}, {"3.MSG"}, {"7.Msg"}},
       4,
       {"3.MSG", "7.MSG", "7.Msg", "7.msg"}},
      {"only a name without a number", {{"ABC.MSG"}}, 1, {}},
      {"ascending order whatever the directory order",
       {{"5.MSG"}, {"1.MSG"}, {"2.MSG"}},
       3,
       {"1.MSG", "2.MSG", "5.MSG"}},
      {"1.MSG beside 01.MSG", {{"01.MSG"}, {"1.MSG"}}, 2, {"1.MSG"}},
      {"directory named 9.MSG", {{"9.MSG", true}, {"1.MSG"}}, 1, {"1.MSG"}},
      {"lower-case names", {{"7.msg"}, {"3.Msg"}}, 2, {"3.Msg", "7.msg"}},
      {"highest possible number", {{"32767.MSG"}}, 1, {"32767.MSG"}},
      {"other names are not listed",
       {{"NOTES.TXT"}, {".4.MSG"}, {"4.MSG.OLD"}, {"MSG"}, {"2.MSG"}},
       1,
       {"2.MSG"}},
  };
  for (const ScanRow& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir cwd;
    cwd.mkdir("a");
    for (const Entry& entry : row.entries) {
      if (entry.directory) {
        cwd.mkdir("a/" + entry.name);
      } else {
        // The file's own name serves as the sender's name, so the report lines and ledger keys
        // show which file was handled and when.
        writeFileBytes(cwd.file("a/" + entry.name),
                       storedMessageBytes(messageFrom(entry.name)));
      }
    }
    const RunResult result = runDirect(cwd, {"a", "/D"});

    std::vector<std::string> report{std::string(kBanner),
                                    std::string(kScanning)};
    std::string ledger;
    // An empty directory has its own line in place of the count. A directory with only unusable
    // names still gets a count, such as 5, although nothing is saved.
    if (row.totalFound == 0) {
      report.push_back("\xFE Netmail directory is empty.");
    } else {
      report.push_back("\xFE " + std::to_string(row.totalFound) +
                       " message(s) total in A\\");
    }
    std::string notices;
    // These notices are expected before the first saved message, in keeping with ascending order:
    // the numbers concerned are 0 or negative. Each name yields a short line in the report and a
    // longer one, with path and reason, on standard error.
    for (const auto& [name, reason] : row.damaged) {
      report.push_back("\xFE Skipping damaged message " + name);
      notices += "arklet: a/" + name + ": damaged message skipped: " + reason +
                 "; mend or move it: every run tries it again\n";
    }
    // One loop builds both the report and the ledger, so the keys are expected in the order of the
    // visits.
    for (const std::string& name : row.visited) {
      report = concat(report, savedLines(name));
      ledger += keyOf(messageFrom(name)) + "\r\n";
    }
    // With nothing visited there is no line about saved messages at all, not one that says 0.
    if (!row.visited.empty()) {
      report.push_back("\xFE " + std::to_string(row.visited.size()) +
                       " message(s) saved.");
    }
    report.push_back(std::string(kComplete));
    // One damaged name is enough for 65, even when other messages were saved in the same run.
    EXPECT_EQ(result.exitStatus, row.damaged.empty() ? 0 : 65);
    EXPECT_EQ(result.stdoutBytes, directReport(report));
    EXPECT_EQ(result.stderrBytes, notices);
    EXPECT_EQ(cwd.read("a/MSGDUPE.AKL"), ledger);
    // The archive appears only when a message was saved, so a scan that finds nothing usable must
    // not leave an empty one.
    EXPECT_EQ(cwd.exists("NETMAIL.MSG"), !row.visited.empty());
  }
}

// The scan goes on past a name out of range, which counts in the total
// and is skipped as damaged after the messages.
TEST(AreaScan, MessageNumberOutOfRangeIsSkippedAfterTheMessages) {
  TempDir cwd;
  cwd.mkdir("a");
  writeFileBytes(cwd.file("a/1.MSG"), storedMessageBytes(messageFrom("One")));
  // 40000 lies above 32767, the highest number that is visited. Unlike a negative number it sorts
  // after 1, so its notice is expected behind the saved message and before the closing count.
  writeFileBytes(cwd.file("a/40000.MSG"),
                 storedMessageBytes(messageFrom("Big")));
  // A ledger from an earlier run shows where new keys go: the check below expects the new key
  // ahead of the old line, which must survive.
  cwd.write("a/MSGDUPE.AKL", "Earlier key\r\n");
  const RunResult result = runDirect(cwd, {"/D", "a"});
  EXPECT_EQ(result.exitStatus, 65);
  EXPECT_EQ(result.stdoutBytes,
            directReport(
                concat(concat({std::string(kBanner), std::string(kScanning),
                               "\xFE 2 message(s) total in A\\"},
                              savedLines("One")),
                       {"\xFE Skipping damaged message 40000.MSG",
                        "\xFE 1 message(s) saved.", std::string(kComplete)})));
  expectOneDiagnostic(result.stderrBytes, "40000.MSG");
  EXPECT_EQ(cwd.read("a/MSGDUPE.AKL"),
            keyOf(messageFrom("One")) + "\r\nEarlier key\r\n");
  // The skipped file stays where it was, so the next run meets it again.
  EXPECT_EQ(entriesOf(cwd.file("a")),
            (std::vector<std::string>{"1.MSG", "40000.MSG", "MSGDUPE.AKL"}));
}

// Holds two spellings of the same directory: reportedPath in upper case with backslashes for the
// report, and shownDirectory as it was opened, with slashes. The reason is the system's own error
// text.
struct MissingPathRow {
  const char* name;
  std::vector<std::string> args;
  std::string reportedPath;
  std::string shownDirectory;  // as standard error names it
  std::string reason;
};

TEST(RunErrors, MissingDirectoryIsErrorSeventySix) {
  const std::string missing = "No such file or directory";
  // "plain\\sub" fails differently from the others because "plain" is a regular file, so the
  // system answers that it is not a directory. The last two rows begin like a request for help,
  // but the extra text makes them paths: "?" and "X" join to "? X".
  const std::vector<MissingPathRow> rows = {
      {"missing directory", {"absent"}, "ABSENT\\", "absent/", missing},
      {"missing parent",
       {"absent\\deeper"},
       "ABSENT\\DEEPER\\",
       "absent/deeper/",
       missing},
      {"a file where a directory belongs",
       {"plain\\sub"},
       "PLAIN\\SUB\\",
       "plain/sub/",
       "Not a directory"},
      {"slash question mark and more", {"/?X"}, "/?X\\", "/?X/", missing},
      {"question mark, blank and more", {"?", "X"}, "? X\\", "? X/", missing},
  };
  for (const MissingPathRow& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir cwd;
    // Written for every row, it also gives the final check one known name, so anything the failed
    // run created in the working directory would show up.
    cwd.write("plain", "not a directory");
    const RunResult result = runDirect(cwd, row.args);
    EXPECT_EQ(result.exitStatus, 1);
    // The error follows the banner directly: the scanning line must not appear when the directory
    // cannot be opened.
    EXPECT_EQ(result.stdoutBytes,
              directReport(
                  {std::string(kBanner), "\xFE Error: Netmail *.MSG path " +
                                             row.reportedPath + " not found"}));
    EXPECT_EQ(result.stderrBytes,
              "arklet: " + row.shownDirectory +
                  ": netmail directory not found: " + row.reason +
                  "; check the path given on the command line\n");
    EXPECT_EQ(entriesOf(cwd.path()), std::vector<std::string>{"plain"});
  }
}

const std::string kOutOfStringSpace =
    "\xFE Error: Out of string space - MSGDUPE.AKL or EXCLUDE.AKL *way* too "
    "big!";

// The ledger may hold as many bytes as any file is read of, 8 MiB.
constexpr size_t kReadCap = size_t{8} * 1024 * 1024;

// Lines of 100 bytes and CR LF, and a last one to make size bytes.
std::string linesOfSize(size_t size) {
  // A full line takes 102 bytes, 100 letters and CR LF. For the cap of 8388608 bytes, 82241 such
  // lines make 8388582 and leave 26.
  std::string lines;
  while (lines.size() + 102 <= size) lines += std::string(100, 'L') + "\r\n";
  // The rest must be at least 2, for the CR LF; with 0 or 1 left the unsigned subtraction would
  // wrap. At the cap 26 bytes are left, giving 24 letters, and one byte more gives 25. The letter
  // differs from the full lines so that the test can find this line.
  lines += std::string(size - lines.size() - 2, 'K') + "\r\n";
  return lines;
}

TEST(RunErrors, LedgerOverTheReadCapIsErrorFourteen) {
  struct Row {
    const char* name;
    std::string ledger;
    bool fits;
  };
  // The first two rows reach the cap exactly, once with a single line and once with many, so the
  // limit is shown to rest on bytes and not on line length or count. The third is one byte larger.
  const std::vector<Row> rows = {
      {"one line as long as the cap", std::string(kReadCap - 2, 'K') + "\r\n",
       true},
      {"lines filling the cap", linesOfSize(kReadCap), true},
      {"a byte over the cap", linesOfSize(kReadCap + 1), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir cwd;
    cwd.mkdir("a");
    cwd.write("a/MSGDUPE.AKL", row.ledger);
    const RunResult result = runDirect(cwd, {"a", "/D"});
    if (row.fits) {
      EXPECT_EQ(result.exitStatus, 0);
      EXPECT_EQ(result.stdoutBytes,
                directReport({std::string(kBanner), std::string(kScanning),
                              "\xFE Netmail directory is empty.",
                              std::string(kComplete)}));
      // No message there needs the room: the ledger keeps each line, once.
      const size_t lastLine = row.ledger.rfind("\r\nK");
      const std::string once =
          lastLine == std::string::npos
              ? row.ledger
              : std::string(100, 'L') + row.ledger.substr(lastLine);
      EXPECT_EQ(cwd.read("a/MSGDUPE.AKL"), once);
      continue;
    }
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.stdoutBytes,
              directReport({std::string(kBanner), kOutOfStringSpace}));
    expectOneDiagnostic(result.stderrBytes, "MSGDUPE.AKL");
    // A ledger that was refused must keep its bytes, and the checks after it show that no extra
    // file is left in either directory.
    EXPECT_EQ(cwd.read("a/MSGDUPE.AKL"), row.ledger);
    EXPECT_EQ(entriesOf(cwd.file("a")),
              std::vector<std::string>{"MSGDUPE.AKL"});
    EXPECT_EQ(entriesOf(cwd.path()), std::vector<std::string>{"a"});
  }
}

TEST(RunErrors, ExcludeListTooLargeKeepsTheLedger) {
  TempDir cwd;
  cwd.mkdir("a");
  writeFileBytes(cwd.file("a/1.MSG"), storedMessageBytes(messageFrom("One")));
  cwd.write("a/MSGDUPE.AKL", "Earlier key\r\n");
  const std::string names = linesOfSize(kReadCap + 1);
  // The exclude list is read from the working directory, while the ledger lies with the messages.
  cwd.write("EXCLUDE.AKL", names);
  const RunResult result = runDirect(cwd, {"a", "/D"});
  EXPECT_EQ(result.exitStatus, 1);
  // The report has the same notice as for a ledger that is too large, so only standard error tells
  // which of the two files is at fault.
  EXPECT_EQ(result.stdoutBytes,
            directReport({std::string(kBanner), kOutOfStringSpace}));
  expectOneDiagnostic(result.stderrBytes, "EXCLUDE.AKL");
  // The waiting message must not be entered either: its key in the ledger without a copy in the
  // archive would make the two disagree.
  EXPECT_EQ(cwd.read("a/MSGDUPE.AKL"), "Earlier key\r\n");
  EXPECT_EQ(cwd.read("EXCLUDE.AKL"), names);
  EXPECT_EQ(entriesOf(cwd.file("a")),
            (std::vector<std::string>{"1.MSG", "MSGDUPE.AKL"}));
}

TEST(RunErrors, ReadOnlyLedgerFailsBeforeTheScan) {
  TempDir cwd;
  cwd.mkdir("a");
  writeFileBytes(cwd.file("a/1.MSG"), storedMessageBytes(messageFrom("One")));
  cwd.write("a/MSGDUPE.AKL", "Earlier key\r\n");
  // Takes away the write permission while the file stays readable. The assertion stops the test if
  // the mode could not be set, since the run would then prove nothing.
  ASSERT_EQ(::chmod(cwd.file("a/MSGDUPE.AKL").c_str(), 0444), 0);
  const RunResult result = runDirect(cwd, {"a", "/D"});
  EXPECT_EQ(result.exitStatus, 1);
  // The notice stands right behind the banner, without the scanning line or a count, which shows
  // that the run ended before it looked at the message.
  EXPECT_EQ(result.stdoutBytes, directReport(concat({std::string(kBanner)},
                                                    unknownErrorNotice(75))));
  expectOneDiagnostic(result.stderrBytes, "MSGDUPE.AKL");
  EXPECT_EQ(cwd.read("a/MSGDUPE.AKL"), "Earlier key\r\n");
  struct stat st {};
  ASSERT_EQ(::stat(cwd.file("a/MSGDUPE.AKL").c_str(), &st), 0);
  // The mode is checked besides the content because a replacement file with the same bytes could
  // carry other permissions. The mask drops the file type bits that st_mode also holds.
  EXPECT_EQ(st.st_mode & 07777, 0444u);
  EXPECT_EQ(entriesOf(cwd.file("a")),
            (std::vector<std::string>{"1.MSG", "MSGDUPE.AKL"}));
  // Only the netmail directory is left in the working directory, so no archive was started before
  // the ledger failed.
  EXPECT_EQ(entriesOf(cwd.path()), std::vector<std::string>{"a"});
}

}  // namespace
}  // namespace arklet::testing
