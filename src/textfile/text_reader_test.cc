#include "textfile/text_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/posix_host.h"
#include "host/run_failure.h"
#include "support/failure.h"
#include "support/temp_dir.h"

namespace arklet {
namespace {

using namespace std::string_literals;
using testing::failureNumber;
using Lines = std::vector<std::string>;

// The reader fetches the file in blocks of this size.
constexpr size_t kBlock = 64 * 1024;

// Reads a whole file the way the lists do: test first, then read while data
// is left.
Lines readAll(TextReader& reader) {
  Lines lines;
  while (!reader.atEnd()) lines.push_back(reader.readLine());
  return lines;
}

// Reads a whole file the way a message's text is read: into one line whose
// room is kept from one line to the next.
Lines readIntoOneLine(TextReader& reader) {
  Lines lines;
  TextLine line;
  while (!reader.atEnd()) {
    reader.readLine(line);
    lines.push_back(line);
  }
  return lines;
}

class TextReading : public ::testing::Test {
 protected:
  TextReader readerFor(const std::string& bytes) {
    dir_.write("TEXT", bytes);
    return openTextReader(host_, dir_.file("TEXT"));
  }

  testing::TempDir dir_;
  PosixHost host_;
};

TEST_F(TextReading, ReadsWholeFileByTheLineRule) {
  struct Row {
    std::string name;
    std::string bytes;
    Lines lines;
  };
  const std::string line1000(1000, 'x');
  const Row rows[] = {
      {"CR LF ends lines", "a\r\nb\r\n", {"a", "b"}},
      {"last line without line end", "a\rb", {"a", "b"}},
      {"LF alone never ends a line", "a\nb\n", {"a\nb\n"}},
      {"CR right after LF belongs to the line", "a\n\rb\r", {"a\n\rb"}},
      {"CR after a run of LF belongs, the next CR ends",
       "a\n\n\r\rb",
       {"a\n\n\r", "b"}},
      {"CR CR gives an empty line", "a\r\rb", {"a", "", "b"}},
      {"only one LF after CR is line end", "a\r\n\nb\r", {"a", "\nb"}},
      {"NUL bytes dropped", "a\0b\r"s, {"ab"}},
      {"NUL-only line reads empty", "\0\0\r\nx"s, {"", "x"}},
      {"NUL between LF and CR lets the CR end the line",
       "a\n\0\rb"s,
       {"a\n", "b"}},
      {"0x1A after a line end ends the data",
       "a\r\x1A"
       "b\r",
       {"a"}},
      {"0x1A inside a line ends it",
       "ab\x1A"
       "cd\r",
       {"ab"}},
      {"0x1A first gives no line",
       "\x1A"
       "a\r\n",
       {}},
      {"empty file gives no line", "", {}},
      {"NUL after final CR is an empty last line", "a\rb\r\0"s, {"a", "b", ""}},
      {"1000-byte line read whole", line1000 + "\r\n", {line1000}},
      {"other control and high bytes pass",
       "\x01\t\x8D\xFE\xFF\r\n",
       {"\x01\t\x8D\xFE\xFF"}},
  };
  for (const Row& row : rows) {
    TextReader reader = readerFor(row.bytes);
    EXPECT_EQ(readAll(reader), row.lines) << row.name;
    EXPECT_TRUE(reader.atEnd()) << row.name;
    // Into one line, as a message's text is read: no byte of a longer line
    // before stays in a shorter one.
    TextReader reused = readerFor(row.bytes);
    EXPECT_EQ(readIntoOneLine(reused), row.lines) << row.name;
  }
}

TEST_F(TextReading, EndOfTextMarkHoldsUntilSeek) {
  TextReader reader = readerFor(
      "a\r\x1A"
      "b\r");
  ASSERT_FALSE(reader.atEnd());
  EXPECT_EQ(reader.readLine(), "a");
  EXPECT_TRUE(reader.atEnd());
  EXPECT_TRUE(reader.atEnd());
  EXPECT_EQ(failureNumber([&] { reader.readLine(); }),
            error::kInputPastEndOfFile);

  reader.seekTo(0);
  ASSERT_FALSE(reader.atEnd());
  EXPECT_EQ(reader.readLine(), "a");
  EXPECT_TRUE(reader.atEnd());

  reader.seekTo(3);
  ASSERT_FALSE(reader.atEnd());
  EXPECT_EQ(reader.readLine(), "b");
  EXPECT_TRUE(reader.atEnd());
}

TEST_F(TextReading, ReadLineAtEndIsError62) {
  struct Row {
    std::string name;
    std::string bytes;
  };
  const Row rows[] = {
      {"0x1A first",
       "\x1A"
       "a\r\n"},
      {"empty file", ""},
  };
  for (const Row& row : rows) {
    TextReader reader = readerFor(row.bytes);
    EXPECT_TRUE(reader.atEnd()) << row.name;
    EXPECT_EQ(failureNumber([&] { reader.readLine(); }),
              error::kInputPastEndOfFile)
        << row.name;
  }
  // Without asking atEnd first, the read itself finds the end.
  TextReader unasked = readerFor("\x1A");
  EXPECT_EQ(failureNumber([&] { unasked.readLine(); }),
            error::kInputPastEndOfFile);
}

// CR LF lines whose bytes total exactly size, so that what follows them
// starts at offset size; lines is extended by them.
std::string filler(size_t size, Lines& lines) {
  std::string bytes;
  while (bytes.size() < size) {
    size_t take = std::min<size_t>(size - bytes.size(), 1000);
    if (size - bytes.size() - take == 1) --take;
    const std::string line(take - 2, char('a' + lines.size() % 26));
    lines.push_back(line);
    bytes += line + "\r\n";
  }
  return bytes;
}

TEST_F(TextReading, LinesOfAnyLengthAreReadWhole) {
  struct Row {
    std::string name;
    std::string bytes;
    Lines lines;
  };
  const std::string plain(100000, 'x');
  const std::string feeds(3 * kBlock, '\n');
  const Row rows[] = {
      {"100,000 plain bytes", plain + "\r\nnext\r\n", {plain, "next"}},
      {"LF bytes over three blocks",
       feeds + "x\r\nnext",
       {feeds + "x", "next"}},
      {"LF and CR mixed",
       std::string(40000, 'x') + "\n\r" + std::string(40000, 'y') + "\r",
       {std::string(40000, 'x') + "\n\r" + std::string(40000, 'y')}},
      {"NUL bytes dropped throughout",
       plain + std::string(kBlock, '\0') + plain + "\r",
       {plain + plain}},
  };
  for (const Row& row : rows) {
    // Compared as a whole: a difference of such lines is too long to show.
    TextReader reader = readerFor(row.bytes);
    EXPECT_TRUE(readAll(reader) == row.lines) << row.name;
    // Into one line, as a message's text is read.
    TextReader reused = readerFor(row.bytes);
    EXPECT_TRUE(readIntoOneLine(reused) == row.lines) << row.name;
  }
}

// A list the user keeps may end its lines in LF alone; read as the ledger
// and messages are read, such a LF stays in the line.
TEST_F(TextReading, LineFeedAloneEndsALineOnlyWhereAskedFor) {
  struct Row {
    std::string name;
    std::string bytes;
    Lines carriageReturn;  // read with LineEnds::CarriageReturn
    Lines lineFeedToo;     // read with LineEnds::CarriageReturnOrLineFeed
  };
  const Row rows[] = {
      {"CR LF", "a\r\nb\r\n", {"a", "b"}, {"a", "b"}},
      {"CR alone", "a\rb\r", {"a", "b"}, {"a", "b"}},
      {"LF alone", "a\nb\n", {"a\nb\n"}, {"a", "b"}},
      {"LF, no last line end", "a\nb", {"a\nb"}, {"a", "b"}},
      {"LF then CR", "a\n\rb\r", {"a\n\rb"}, {"a", "", "b"}},
      {"CR LF LF", "a\r\n\nb", {"a", "\nb"}, {"a", "", "b"}},
      {"mixed", "a\r\nb\nc\rd", {"a", "b\nc", "d"}, {"a", "b", "c", "d"}},
      {"NUL before LF", "a\0\nb"s, {"a\nb"}, {"a", "b"}},
      {"0x1A after LF",
       "a\n\x1A"
       "b\n",
       {"a\n"},
       {"a"}},
  };
  for (const Row& row : rows) {
    dir_.write("LIST", row.bytes);
    TextReader dos = openListReader(host_, dir_.file("LIST"));
    EXPECT_EQ(readAll(dos), row.carriageReturn) << row.name;
    TextReader any = openListReader(host_, dir_.file("LIST"),
                                    LineEnds::CarriageReturnOrLineFeed);
    EXPECT_EQ(readAll(any), row.lineFeedToo) << row.name;
  }
  // A LF at the end of one block and the line after it in the next.
  Lines expected;
  const std::string bytes = filler(kBlock - 2, expected) + "a\nb\n";
  expected.insert(expected.end(), {"a", "b"});
  dir_.write("LIST", bytes);
  TextReader split = openListReader(host_, dir_.file("LIST"),
                                    LineEnds::CarriageReturnOrLineFeed);
  EXPECT_EQ(readAll(split), expected);
}

TEST_F(TextReading, LinesAcrossBlockBoundaries) {
  struct Row {
    std::string name;
    size_t offset;  // where tail begins
    std::string tail;
    Lines tailLines;
  };
  const Row rows[] = {
      {"CR last of a block, LF first of the next",
       kBlock - 2,
       "a\r\nb\r\n",
       {"a", "b"}},
      {"CR LF split at the second boundary",
       2 * kBlock - 2,
       "a\r\nb",
       {"a", "b"}},
      {"LF last of a block, CR first of the next",
       kBlock - 2,
       "a\n\rb\r",
       {"a\n\rb"}},
      {"CR CR split", kBlock - 2, "a\r\rb", {"a", "", "b"}},
      {"CR then 0x1A split",
       kBlock - 2,
       "a\r\x1A"
       "b\r\n",
       {"a"}},
      {"NUL last of a block", kBlock - 2, "a\0b\r\n"s, {"ab"}},
      {"line spans the boundary",
       kBlock - 500,
       std::string(1000, 'y') + "\r\n",
       {std::string(1000, 'y')}},
      {"line ends at the block's last byte", kBlock - 3, "ab\r", {"ab"}},
  };
  for (const Row& row : rows) {
    Lines expected;
    const std::string bytes = filler(row.offset, expected) + row.tail;
    expected.insert(expected.end(), row.tailLines.begin(), row.tailLines.end());
    TextReader reader = readerFor(bytes);
    EXPECT_EQ(readAll(reader), expected) << row.name;
  }
}

// A line whose CR is the last byte of a block, with whole blocks of other
// lines after it: the block read for its LF must not take the line's bytes
// from under it, however the line is read.
TEST_F(TextReading, ALineEndingAtTheBlocksLastByteIsReadWhole) {
  for (const size_t crAt : {kBlock - 1, 2 * kBlock - 1, kBlock}) {
    Lines expected;
    std::string bytes = filler(crAt - 70, expected);
    const std::string line(70, 'k');
    bytes += line + "\r\n";
    expected.push_back(line);
    Lines after;
    bytes += filler(3 * kBlock, after);
    expected.insert(expected.end(), after.begin(), after.end());
    TextReader all = readerFor(bytes);
    EXPECT_EQ(readAll(all), expected) << crAt;
    TextReader one = readerFor(bytes);
    EXPECT_EQ(readIntoOneLine(one), expected) << crAt;
    TextReader views = readerFor(bytes);
    Lines viewed;
    TextLine scratch;
    while (!views.atEnd()) viewed.emplace_back(views.nextLine(scratch));
    EXPECT_EQ(viewed, expected) << crAt;
  }
}

TEST_F(TextReading, SeekToInsideAndOutsideTheBlock) {
  Lines lines;
  const std::string head = filler(3 * kBlock, lines);
  const std::string bytes = "first\r\n" + head + "last\r\n";
  TextReader reader = readerFor(bytes);
  EXPECT_EQ(reader.readLine(), "first");
  EXPECT_EQ(reader.position(), 7u);

  struct Step {
    std::string name;
    uint64_t offset;
    std::string line;
  };
  const Step steps[] = {
      {"back inside the block", 0, "first"},
      {"middle of a line inside the block", 2, "rst"},
      {"ahead inside the block", 7, lines[0]},
      {"beyond the block", 7 + 3 * kBlock, "last"},
      {"back to the start from the last block", 0, "first"},
      {"into the second block", 7 + 1000 * 70, lines[70]},
  };
  for (const Step& step : steps) {
    reader.seekTo(step.offset);
    EXPECT_EQ(reader.position(), step.offset) << step.name;
    ASSERT_FALSE(reader.atEnd()) << step.name;
    EXPECT_EQ(reader.readLine(), step.line) << step.name;
  }
  reader.seekTo(bytes.size());
  EXPECT_TRUE(reader.atEnd());
  reader.seekTo(bytes.size() + 100);
  EXPECT_TRUE(reader.atEnd());
}

TEST_F(TextReading, OpenFailures) {
  EXPECT_EQ(failureNumber([&] { openTextReader(host_, dir_.file("NONE")); }),
            error::kFileNotFound);
  EXPECT_EQ(
      failureNumber([&] { openTextReader(host_, dir_.file("NODIR/NONE")); }),
      error::kPathNotFound);
}

TEST_F(TextReading, ReadOnlyFileOpens) {
  dir_.write("RO", "a\r\n");
  ASSERT_EQ(::chmod(dir_.file("RO").c_str(), 0444), 0);
  TextReader reader = openTextReader(host_, dir_.file("RO"));
  EXPECT_EQ(readAll(reader), Lines{"a"});
}

}  // namespace
}  // namespace arklet
