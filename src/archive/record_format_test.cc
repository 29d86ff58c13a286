#include "archive/record_format.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "archive/archive_journal.h"
#include "host/damaged_message.h"
#include "host/posix_host.h"
#include "host/run_failure.h"
#include "message/kludge_addresses.h"
#include "message/message_header.h"
#include "run/message_disposition.h"
#include "support/failure.h"
#include "support/scratch_run.h"
#include "support/temp_dir.h"
#include "testing/stored_message.h"
#include "textfile/text_reader.h"

namespace arklet {
namespace {

using namespace std::string_literals;
using testing::entriesOf;
using testing::failureNumber;
using testing::StoredMessage;

TEST(ArchiveWrap, WrapsAtTheLastBlankWithin79Bytes) {
  struct Row {
    const char* name;
    std::string line;
    std::vector<std::string> pieces;
  };
  const std::string a79(79, 'a');
  // 100 bytes, blanks at the given positions (counted from 1).
  const auto blanksAt = [](std::vector<size_t> positions) {
    std::string line(100, 'b');
    for (size_t p : positions) line[p - 1] = ' ';
    return line;
  };
  const std::string at60and61 = blanksAt({60, 61});
  const std::string at79 = blanksAt({10, 79});
  std::string words;
  for (int i = 0; i < 20; ++i) words += (i == 0 ? "" : " ") + "wordy"s;
  std::string thirteen, seven;
  for (int i = 0; i < 13; ++i) thirteen += (i == 0 ? "" : " ") + "wordy"s;
  for (int i = 0; i < 7; ++i) seven += (i == 0 ? "" : " ") + "wordy"s;
  const Row rows[] = {
      {"empty line", "", {""}},
      {"79 bytes unchanged", a79, {a79}},
      {"80 bytes wrapped", a79 + "a", {a79, "a"}},
      {"100 bytes without a blank",
       std::string(100, 'c'),
       {std::string(79, 'c'), std::string(21, 'c')}},
      {"79 letters, a blank and three letters", a79 + " xyz", {a79, " xyz"}},
      {"blanks at 60 and 61",
       at60and61,
       {at60and61.substr(0, 60), at60and61.substr(61)}},
      {"last blank at 79", at79, {at79.substr(0, 78), at79.substr(79)}},
      {"only blank is the first byte",
       " " + std::string(99, 'd'),
       {"", std::string(79, 'd'), std::string(20, 'd')}},
      {"20 five-letter words", words, {thirteen, seven}},
      {"a blank just past byte 79 does not count", a79 + "a b", {a79, "a b"}},
      {"tab and 0xFF are no blanks",
       std::string(40, '\t') + "\xFF" + std::string(39, 'e'),
       {std::string(40, '\t') + "\xFF" + std::string(38, 'e'), "e"}},
      {"long pieces wrapped again",
       std::string(200, 'f'),
       {std::string(79, 'f'), std::string(79, 'f'), std::string(42, 'f')}},
  };
  ASSERT_EQ(words.size(), 119u);
  ASSERT_EQ(thirteen.size(), 77u);
  ASSERT_EQ(seven.size(), 41u);
  for (const Row& row : rows) {
    const std::vector<std::string_view> got = wrapBodyLine(row.line);
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.end()), row.pieces)
        << row.name;
  }
}

// The lines of text by the rule a stored message's text is read by, byte
// by byte: CR ends a line unless the line's last byte read is a LF, a LF
// right after that CR belongs to the line end, NUL is dropped (and is no
// LF), 0x1A ends the data, and bytes after the last line end make a line.
std::vector<std::string> referenceLines(std::string_view text) {
  std::vector<std::string> lines;
  std::string line;
  bool begun = false;
  bool afterLineEnd = false;
  char last = 0;  // the line's last byte read
  for (const char c : text) {
    if (c == '\x1A') break;
    if (afterLineEnd && c == '\n') {
      afterLineEnd = false;
      continue;
    }
    afterLineEnd = false;
    begun = true;
    if (c == '\r' && last != '\n') {
      lines.push_back(line);
      line.clear();
      begun = false;
      afterLineEnd = true;
      last = 0;
      continue;
    }
    last = c;
    if (c != '\0') line += c;
  }
  if (begun) lines.push_back(line);
  return lines;
}

// What writing the body of text gives: the body, and the addresses or the
// failure the kludge lines give.
struct WrittenBody {
  std::string body;
  std::string origAddress;
  std::string destAddress;
  int failure = 0;
  bool operator==(const WrittenBody&) const = default;
};

void PrintTo(const WrittenBody& written, std::ostream* out) {
  *out << "body " << ::testing::PrintToString(written.body) << ", from "
       << written.origAddress << " to " << written.destAddress << ", failure "
       << written.failure;
}

MessageHeader kludgeFreeHeader() {
  MessageHeader header;
  header.origAddress = "0:250/100.0";
  header.destAddress = "0:250/200.0";
  return header;
}

WrittenBody referenceBody(std::string_view text) {
  WrittenBody written;
  MessageHeader header = kludgeFreeHeader();
  const std::string path = "TEXT";
  KludgeAddresses kludges(header, path);
  try {
    for (const std::string& line : referenceLines(text)) {
      kludges.line(line);
      for (const std::string_view piece : wrapBodyLine(line)) {
        written.body += piece;
        written.body += "\r\n";
      }
    }
    kludges.finish();
  } catch (const RunFailure& failure) {
    written.failure = failure.number();
    written.body.clear();
  }
  written.origAddress = header.origAddress;
  written.destAddress = header.destAddress;
  return written;
}

class BodyWriting : public ::testing::Test {
 protected:
  // Writes the body of text stored after a header of 190 bytes, read as a
  // stored message is: its header first, from a block that starts at the
  // file's start. REQUIRES: text holds a byte before any 0x1A.
  WrittenBody written(std::string_view text, BodyRoom& room) {
    dir_.write("TEXT", std::string(190, 'h') + std::string(text));
    TextReader reader = openTextReader(host_, dir_.file("TEXT"));
    reader.bytesAt(0, 190);
    reader.seekTo(190);
    WrittenBody result;
    MessageHeader header = kludgeFreeHeader();
    const std::string path = "TEXT";
    KludgeAddresses kludges(header, path);
    // Sized as a run sizes it, from the file's length.
    BodyWriter writer(room,
                      std::min(190 + text.size(), TextReader::kBlockSize));
    try {
      writer.addText(reader, kludges);
      kludges.finish();
      result.body = writer.body();
    } catch (const RunFailure& failure) {
      result.failure = failure.number();
    }
    result.origAddress = header.origAddress;
    result.destAddress = header.destAddress;
    return result;
  }

  testing::TempDir dir_;
  PosixHost host_;
};

// A random piece of text: plain words and blanks, runs without a blank
// longer than a piece, every byte the line rule gives a meaning and their
// pairs, the soft CR 0x8D, and kludge lines, short and long.
std::string randomPiece(std::mt19937& random) {
  static const std::string kPieces[] = {"word",
                                        "a",
                                        " ",
                                        "  ",
                                        "\r",
                                        "\n",
                                        "\r\n",
                                        "\n\r",
                                        "\0"s,
                                        "\r\0\n"s,
                                        "\n\0\r"s,
                                        "\x8D",
                                        "\x8D\n",
                                        "\t",
                                        "\xFF",
                                        "\x1A",
                                        "\r\x01MSGID: 2:5020/52.3 12345678\r",
                                        "\r\x01INTL 2:5020/1 1:105/2\r",
                                        "\r\x01"
                                        "FMPT 7\r",
                                        "\r\x01TOPT 9\r",
                                        "\r\x01INTL 2:5020/1\r",
                                        "\r\x01\r"};
  const unsigned pick = random() % 40;
  if (pick < std::size(kPieces)) {
    const std::string& piece = kPieces[pick];
    // The end of the data and a malformed kludge stay rare.
    if ((piece == "\x1A" ||
         piece.find("INTL 2:5020/1\r") != std::string::npos) &&
        random() % 20 != 0) {
      return "word";
    }
    return piece;
  }
  if (pick < 30) return std::string(1 + random() % 12, 'w') + " ";
  if (pick < 35) return std::string(60 + random() % 120, 'x');
  return "\r\x01MSGID: " + std::string(60 + random() % 120, 'k') + " x\r";
}

std::string randomText(std::mt19937& random, size_t pieces) {
  std::string text = "first";
  while (pieces-- > 0) text += randomPiece(random);
  return text;
}

// One scan of the text splits, wraps and hands on the kludge lines as the
// line rule and wrapBodyLine() give them, whatever room it starts with.
TEST_F(BodyWriting, WritesWhatTheLineRuleAndTheWrapGive) {
  std::mt19937 random(16);
  BodyRoom room;
  for (int round = 0; round < 1500; ++round) {
    const std::string text = randomText(random, random() % 80);
    ASSERT_EQ(written(text, room), referenceBody(text))
        << "text " << ::testing::PrintToString(text);
  }
}

// Block boundaries of the reader: the bytes on either side of one take the
// meaning they take within a block. offset: where the pattern starts, from
// the block's end.
TEST_F(BodyWriting, BlockBoundariesChangeNothing) {
  struct Row {
    const char* name;
    std::string pattern;
    size_t fromEnd;
  };
  const std::vector<Row> rows = {
      {"CR as the block's last byte, LF first in the next", "\r\n", 1},
      {"CR as the block's last byte, a plain byte next", "\ra", 1},
      {"CR as the block's last byte, a CR next", "\r\r", 1},
      {"LF last, CR first: a byte of the line", "\n\r", 1},
      {"NUL last between LF and CR", "\n\0\r"s, 2},
      {"0x1A first in the next block", "a\x1A", 1},
      {"kludge line across", "\r\x01MSGID: 3:1/2.5 99\r", 6},
      {"long kludge line across",
       "\r\x01MSGID: 1:2/3 " + std::string(120, 'k') + "\r", 50},
      {"piece of 79 bytes ending at the block's end",
       "\r" + std::string(79, 'p') + " q\r", 80},
      {"blank at the block's last byte in a long line",
       "\r" + std::string(70, 'p') + " " + std::string(30, 'q') + "\r", 71},
  };
  std::mt19937 random(64);
  BodyRoom room;
  for (const Row& row : rows) {
    for (const size_t blocks : {size_t{1}, size_t{2}}) {
      std::string text = randomText(random, 3000 * blocks);
      // The random pieces may end the data or the scan early: not here.
      std::replace(text.begin(), text.end(), '\x1A', 'e');
      for (size_t at = 0;
           (at = text.find("INTL 2:5020/1\r", at)) != std::string::npos;) {
        text.replace(at, 14, "INTL 2:5020/1 1:1/1\r");
      }
      const size_t blockEnd = blocks * TextReader::kBlockSize - 190;
      text.resize(std::max(text.size(), blockEnd + 200), 'z');
      // A plain byte before the pattern, which then means what it says.
      text[blockEnd - row.fromEnd - 1] = 'y';
      text.replace(blockEnd - row.fromEnd, row.pattern.size(), row.pattern);
      const WrittenBody expected = referenceBody(text);
      ASSERT_EQ(expected.failure, 0) << row.name << ": the text is no test";
      ASSERT_EQ(written(text, room), expected)
          << row.name << ", " << blocks << " block(s)";
    }
  }
}

StoredMessage plainMessage(std::string body) {
  StoredMessage m;
  m.fromName = "Jane Sysop";
  m.toName = "John Point";
  m.subject = "Zones";
  m.dateText = "01 Jan 94  12:00:00";
  m.origNet = 250;
  m.origNode = 100;
  m.destNet = 250;
  m.destNode = 200;
  m.body = std::move(body);
  return m;
}

struct RecordLines {
  std::string post = "01 Jan 94  12:00:00";
  std::string from = "Jane Sysop, 250/100.0";
  std::string to = "John Point, 250/200.0";
  std::string subject = "Zones";
  std::string status;
};

std::string recordOf(const RecordLines& lines, const std::string& body) {
  return "\x03\x03\x03\x03\r\n"
         "Post: " +
         lines.post + "\r\nFrom: " + lines.from + "\r\nTo:   " + lines.to +
         "\r\nSubj: " + lines.subject + "\r\nStat:" + lines.status +
         "\r\n\r\n" + body + "\x04\x04\x04\x04\r\n";
}

const std::string kSaveReport =
    "\xFE Saving message:\r\n"
    "    from Jane Sysop, 250/100.0 to John Point, 250/200.0\r\n";

// The run around archiveMessage: a netmail directory for the message files
// and a current directory for the archive.
struct Archive : testing::ScratchRun {
  // Saves the message whose file holds bytes; returns the header as the
  // save left it.
  MessageHeader saveBytes(const std::string& bytes) {
    const std::string path = area.file("7.MSG");
    testing::writeFileBytes(path, bytes);
    // Opened as the run opens a message, without its checks of the size,
    // so that the text pass meets a short file too.
    std::unique_ptr<File> file = host.openForReading(path);
    const FileStatus opened = file->openedStatus();
    OpenMessage message{TextReader(std::move(file)), opened};
    MessageHeader header = readMessageHeader(message.text);
    archiveMessage(run, message, header, messageKey(header));
    return header;
  }
  MessageHeader save(const StoredMessage& m) {
    return saveBytes(testing::storedMessageBytes(m));
  }

  // The error number the save ends with, or 0.
  int failingSave(const std::string& bytes) {
    return failureNumber([&] { saveBytes(bytes); });
  }
};

TEST(ArchiveRecord, WholeRecordAndReportByteForByte) {
  StoredMessage m = plainMessage(
      "\x01INTL 2:250/200 1:123/456\r"
      "\x01"
      "fmpt 5\r"
      "Hello\x8D"
      "world\r" +
      std::string(100, 'x') + "\rBye\r\0"s);
  m.attributes = 0x0181;
  Archive a;
  const MessageHeader header = a.save(m);
  EXPECT_EQ(header.origAddress, "1:123/456.5");
  EXPECT_EQ(header.destAddress, "2:250/200.0");
  EXPECT_EQ(a.counters.savedCount, 1);
  EXPECT_EQ(a.host.output(),
            "\xFE Saving message:\r\n"
            "    from Jane Sysop, 1:123/456.5 to John Point, 2:250/200.0\r\n");
  RecordLines lines;
  lines.from = "Jane Sysop, 1:123/456.5";
  lines.to = "John Point, 2:250/200.0";
  lines.status = " Pvt Kill/Sent Local";
  EXPECT_EQ(a.cwd.read("NETMAIL.MSG"),
            recordOf(lines,
                     "\x01INTL 2:250/200 1:123/456\r\n"
                     "\x01"
                     "fmpt 5\r\n"
                     "Hello\x8D"
                     "world\r\n" +
                         std::string(79, 'x') + "\r\n" + std::string(21, 'x') +
                         "\r\nBye\r\n\r\n"));
}

TEST(ArchiveRecord, BodyLinesFollowTheMessageText) {
  struct Row {
    const char* name;
    std::string text;
    std::string body;
  };
  std::string words;
  for (int i = 0; i < 20; ++i) words += (i == 0 ? "" : " ") + "wordy"s;
  const Row rows[] = {
      {"two lines ending in CR, then the NUL", "one\rtwo\r\0"s,
       "one\r\ntwo\r\n\r\n"},
      {"second line ending in the NUL", "one\rtwo\0"s, "one\r\ntwo\r\n"},
      {"only the NUL", "\0"s, "\r\n"},
      {"no NUL and no final CR", "one", "one\r\n"},
      {"bytes behind the NUL continue its line", "one\rtwo\0junk\r"s,
       "one\r\ntwojunk\r\n"},
      {"text ends at 0x1A", "one\r\x1Atwo\r\0"s, "one\r\n"},
      {"CR LF ends a line", "one\r\ntwo\r\n\0"s, "one\r\ntwo\r\n\r\n"},
      {"LF alone stays in its line", "a\nb\r\0"s, "a\nb\r\n\r\n"},
      {"empty lines kept", "\r\r\0"s, "\r\n\r\n\r\n"},
      {"bytes unchanged", "\x8D\xFE\xE1\x7F\x09|\x1B[2J\r"s,
       "\x8D\xFE\xE1\x7F\x09|\x1B[2J\r\n"},
      {"kludge lines with their 0x01 and case",
       "\x01pid: Tosser 1.0\r\x01"
       "FLAGS dir\r\0"s,
       "\x01pid: Tosser 1.0\r\n\x01"
       "FLAGS dir\r\n\r\n"},
      {"long line wrapped", words + "\r",
       words.substr(0, 77) + "\r\n" + words.substr(78) + "\r\n"},
  };
  for (const Row& row : rows) {
    Archive a;
    a.save(plainMessage(row.text));
    EXPECT_EQ(a.cwd.read("NETMAIL.MSG"), recordOf({}, row.body)) << row.name;
    EXPECT_EQ(a.host.output(), kSaveReport) << row.name;
  }
}

TEST(ArchiveRecord, AppendsToTheArchiveInTheCurrentDirectory) {
  struct Row {
    const char* name;
    const char* fileName;  // the archive as it stands, or nullptr
    std::string before;
  };
  const Row rows[] = {
      {"missing archive created", nullptr, ""},
      {"appended behind old text", "NETMAIL.MSG", "old\r\n"},
      {"0x1A at the end overwritten", "NETMAIL.MSG", "old\r\n\x1A"},
      {"run of 0x1A at the end overwritten", "NETMAIL.MSG",
       "old\r\n\x1A\x1A\x1A"},
      {"0x1A inside the text kept", "NETMAIL.MSG", "old\x1Atext\r\n"},
      {"found without regard to case", "netmail.msg", "old\r\n"},
  };
  const std::string record = recordOf({}, "Hello\r\n\r\n");
  for (const Row& row : rows) {
    Archive a;
    if (row.fileName != nullptr) a.cwd.write(row.fileName, row.before);
    a.save(plainMessage("Hello\r\0"s));
    const std::string name = row.fileName ? row.fileName : "NETMAIL.MSG";
    std::string kept = row.before;
    while (!kept.empty() && kept.back() == '\x1A') kept.pop_back();
    EXPECT_EQ(a.cwd.read(name), kept + record) << row.name;
    std::vector<std::string> entries = entriesOf(a.cwd.path());
    std::erase(entries, std::string(kJournalFileName));
    EXPECT_EQ(entries, std::vector<std::string>{name})
        << row.name << ": a second archive was made";
  }
}

TEST(ArchiveRecord, SecondSaveAppendsBehindTheFirst) {
  Archive a;
  a.save(plainMessage("First\r\0"s));
  StoredMessage second = plainMessage("Second\r\0"s);
  second.subject = "Again";
  a.save(second);
  RecordLines againLines;
  againLines.subject = "Again";
  EXPECT_EQ(
      a.cwd.read("NETMAIL.MSG"),
      recordOf({}, "First\r\n\r\n") + recordOf(againLines, "Second\r\n\r\n"));
  EXPECT_EQ(a.counters.savedCount, 2);
  EXPECT_EQ(a.host.output(), kSaveReport + kSaveReport);
}

TEST(ArchiveRecord, ReadOnlyArchiveIsError75WithNothingWritten) {
  Archive a;
  a.cwd.write("NETMAIL.MSG", "old\r\n");
  ASSERT_EQ(::chmod(a.cwd.file("NETMAIL.MSG").c_str(), 0444), 0);
  EXPECT_EQ(a.failingSave(testing::storedMessageBytes(plainMessage("Hi\r"))),
            error::kPathFileAccessError);
  EXPECT_EQ(a.cwd.read("NETMAIL.MSG"), "old\r\n");
  EXPECT_EQ(a.counters.savedCount, 1);
  EXPECT_EQ(a.host.output(), kSaveReport);
}

// Where a disk fills up while a record is written: after nothing, inside
// the start line, the header lines, the body, just before and inside the end
// line, for a record that fits the write buffer and one that does not.
struct FullDiskPoint {
  std::string name;
  std::string text;
  uint64_t allowed;
};

std::vector<FullDiskPoint> fullDiskPoints() {
  const std::string shortText = "Line one\r" + std::string(150, 'y') + "\r\0"s;
  const size_t shortRecord =
      recordOf({}, "Line one\r\n" + std::string(79, 'y') + "\r\n" +
                       std::string(71, 'y') + "\r\n\r\n")
          .size();
  const size_t headerLines = recordOf({}, "").size() - 6;
  std::string longText;
  for (int i = 0; i < 3000; ++i) longText += std::string(78, 'z') + "\r";
  const size_t longRecord = headerLines + 3000 * 80 + 6;
  return {
      {"nothing written", shortText, 0},
      {"inside the start line", shortText, 3},
      {"inside the header lines", shortText, 40},
      {"inside the body", shortText, headerLines + 12},
      {"just before the end line", shortText, shortRecord - 6},
      {"inside the end line", shortText, shortRecord - 1},
      {"long record, early", longText, 1000},
      {"long record, far into the body", longText, longRecord - 7000},
      {"long record, inside the end line", longText, longRecord - 2},
  };
}

// A full disk anywhere in a record leaves the archive as it was, so no torn
// record stays behind.
TEST(ArchiveRecord, FullDiskIsError61AndLeavesTheArchiveAsItWas) {
  const std::string befores[] = {"", "old\r\n"};
  for (const std::string& before : befores) {
    for (const FullDiskPoint& point : fullDiskPoints()) {
      Archive a;
      a.cwd.write("NETMAIL.MSG", before);
      a.host.failWritesAfter("NETMAIL.MSG", point.allowed);
      EXPECT_EQ(
          a.failingSave(testing::storedMessageBytes(plainMessage(point.text))),
          error::kDiskFull)
          << point.name << ", " << before.size() << " bytes before";
      EXPECT_EQ(a.cwd.read("NETMAIL.MSG"), before)
          << point.name << ", " << before.size() << " bytes before";
      EXPECT_EQ(a.counters.savedCount, 1) << point.name;
      EXPECT_EQ(a.host.output(), kSaveReport) << point.name;
    }
  }
}

// The record begins over an end-of-text mark; a disk that fills up while
// it is written must not cost the archive that mark, nor leave a piece of
// the record in its place.
TEST(ArchiveRecord, FullDiskKeepsTheEndMarkTheRecordWasToOverwrite) {
  const std::string before = "old\r\n\x1A";
  for (const FullDiskPoint& point : fullDiskPoints()) {
    Archive a;
    a.cwd.write("NETMAIL.MSG", before);
    a.host.failWritesAfter("NETMAIL.MSG", point.allowed);
    EXPECT_EQ(
        a.failingSave(testing::storedMessageBytes(plainMessage(point.text))),
        error::kDiskFull)
        << point.name;
    EXPECT_EQ(a.cwd.read("NETMAIL.MSG"), before) << point.name;
  }
}

// Damage the text shows is found before anything of the message is shown,
// counted or written, however far into the text it lies.
TEST(ArchiveRecord, DamagedTextLeavesNoTraceOfTheMessage) {
  struct Row {
    const char* name;
    std::string bytes;
    int number;
    std::string reason;
  };
  const std::string header = testing::storedMessageBytes(plainMessage(""));
  std::string longText;
  while (longText.size() < 3 * TextReader::kBlockSize) {
    longText += std::string(99, 'x') + "\r";
  }
  const Row rows[] = {
      {"header only", header, error::kInputPastEndOfFile,
       "no text after the header"},
      {"short file", header.substr(0, 150), error::kInputPastEndOfFile,
       "no text after the header"},
      {"text beginning with 0x1A",
       header + "\x1A"
                "Hello\r",
       error::kInputPastEndOfFile, "no text after the header"},
      {"INTL line with one address", header + "Hi\r\x01INTL 1:2/3\r\0"s,
       error::kIllegalFunctionCall, "malformed INTL line"},
      {"INTL line beyond the first read block",
       header + longText + "\x01INTL 1:2/3\r\0"s, error::kIllegalFunctionCall,
       "malformed INTL line"},
  };
  const std::optional<std::string> befores[] = {std::nullopt, "old\r\n\x1A"};
  for (const Row& row : rows) {
    for (const std::optional<std::string>& before : befores) {
      Archive a;
      if (before) a.cwd.write("NETMAIL.MSG", *before);
      try {
        a.saveBytes(row.bytes);
        ADD_FAILURE() << row.name << ": no failure";
      } catch (const DamagedMessage& damage) {
        EXPECT_EQ(damage.number(), row.number) << row.name;
        EXPECT_EQ(damage.reason(), row.reason) << row.name;
        EXPECT_EQ(damage.file(), a.area.file("7.MSG")) << row.name;
      }
      EXPECT_EQ(a.counters.savedCount, 0) << row.name;
      EXPECT_EQ(a.host.output(), "") << row.name;
      if (before) {
        EXPECT_EQ(a.cwd.read("NETMAIL.MSG"), *before) << row.name;
      } else {
        EXPECT_FALSE(a.cwd.exists("NETMAIL.MSG")) << row.name;
      }
    }
  }
}

// A record that comes to more than a batch is whole, whether its body was
// made from one read of the message or line by line from a larger file; the
// record behind it follows it.
TEST(ArchiveRecord, RecordLargerThanABatchIsWholeAndTheNextFollowsIt) {
  // Each line of the text is three pieces in the record: the record is
  // larger than its message file.
  const std::string line(3 * 79, 'x');
  const std::string piece(79, 'x');
  struct Row {
    const char* name;
    size_t lines;
  };
  const Row rows[] = {
      {"body made from one read", 270},
      {"body read a block at a time", 1000},
  };
  for (const Row& row : rows) {
    std::string text;
    std::string body;
    for (size_t i = 0; i < row.lines; ++i) {
      text += line + "\r";
      body += piece + "\r\n" + piece + "\r\n" + piece + "\r\n";
    }
    ASSERT_GT(body.size(), kRecordBatchBytes) << row.name;
    Archive a;
    a.save(plainMessage(text + "\0"s));
    StoredMessage next = plainMessage("Next\r\0"s);
    next.subject = "Again";
    a.save(next);
    RecordLines nextLines;
    nextLines.subject = "Again";
    EXPECT_EQ(a.cwd.read("NETMAIL.MSG"),
              recordOf({}, body + "\r\n") + recordOf(nextLines, "Next\r\n\r\n"))
        << row.name;
  }
}

}  // namespace
}  // namespace arklet
