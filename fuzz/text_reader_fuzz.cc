// Reads arbitrary bytes as a text file, the way every list and message text
// is read, and holds each line, and the reader's position after it, against
// an independent model of the line rule: from the start, again after seeking
// back to 0, from an offset inside the data, past the end, and, for every
// fourth input, with the end of the reader's first block of file data
// falling inside the input; once more as a message's text is read for its
// record, every line into one string; and as the exclude list is read,
// where a LF alone ends a line too.
#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "host/posix_host.h"
#include "host/run_failure.h"
#include "textfile/text_reader.h"

namespace {

using arklet::RunFailure;
using arklet::TextReader;
using arklet::fuzz::escaped;
using arklet::fuzz::finding;
using arklet::fuzz::referenceLines;
namespace error = arklet::error;

// The reader fetches the file in blocks of this size; bytes put before the
// input move the end of a block to any offset inside it.
constexpr size_t kBlockSize = size_t{64} * 1024;

using Lines = std::vector<arklet::fuzz::ReferenceLine>;

// Lines of this length, few and cheap to read.
constexpr size_t kFillerLineLength = 21000;

// Lines that end in CR LF, the last one at the end of the block, so that
// the input begins a line of its own.
const std::string& blockFiller() {
  static const std::string kFiller = [] {
    std::string bytes(kBlockSize, 'x');
    for (size_t i = kFillerLineLength; i + 2 <= bytes.size();
         i += kFillerLineLength + 2) {
      bytes[i] = '\r';
      bytes[i + 1] = '\n';
    }
    bytes[bytes.size() - 2] = '\r';
    bytes[bytes.size() - 1] = '\n';
    return bytes;
  }();
  return kFiller;
}

// The filler's lines from offset shift on, worked out once per shift.
const Lines& fillerLines(size_t shift) {
  static std::array<std::optional<Lines>, 256> lines;
  std::optional<Lines>& cached = lines.at(shift);
  if (!cached) cached = referenceLines(blockFiller(), shift);
  return *cached;
}

// The lines followed by more lines that stand offset bytes further on.
Lines followedBy(Lines lines, const Lines& more, size_t offset) {
  for (arklet::fuzz::ReferenceLine line : more) {
    line.next += offset;
    lines.push_back(std::move(line));
  }
  return lines;
}

std::string shown(std::string_view bytes) {
  constexpr size_t kShown = 120;
  if (bytes.size() <= kShown) return "\"" + escaped(bytes) + "\"";
  return "\"" + escaped(bytes.substr(0, kShown)) + "\"... (" +
         std::to_string(bytes.size()) + " bytes)";
}

void expectFailure(TextReader& reader, int16_t number, const std::string& how) {
  try {
    const std::string line = reader.readLine();
    finding(how + ": readLine gave " + shown(line) + " instead of error " +
            std::to_string(number));
  } catch (const RunFailure& failure) {
    FUZZ_REQUIRE(failure.number() == number,
                 how + ": readLine failed with error " +
                     std::to_string(failure.number()) + " instead of " +
                     std::to_string(number));
  }
}

// Reads the whole data from the reader's position the standard way and
// holds every line against the model's lines.
void checkReading(TextReader& reader, const Lines& expected,
                  const std::string& how) {
  for (size_t i = 0; i < expected.size(); ++i) {
    const auto at = [&] { return how + ", line " + std::to_string(i + 1); };
    FUZZ_REQUIRE(!reader.atEnd(), at() + ": atEnd is true before the line");
    const std::string line = reader.readLine();
    FUZZ_REQUIRE(line == expected[i].text, at() + ": read " + shown(line) +
                                               ", the line rule gives " +
                                               shown(expected[i].text));
    FUZZ_REQUIRE(reader.position() == expected[i].next,
                 at() + ": position " + std::to_string(reader.position()) +
                     " after the line, the line rule gives " +
                     std::to_string(expected[i].next));
  }
  FUZZ_REQUIRE(reader.atEnd(), how + ": atEnd is false after " +
                                   std::to_string(expected.size()) + " lines");
  expectFailure(reader, error::kInputPastEndOfFile, how + ", at the end");
  FUZZ_REQUIRE(reader.atEnd(), how + ": atEnd is false after the failed read");
}

// Reads the whole data once more as a message's text is read for its
// record: every line into one string, whose room is kept from one line to
// the next, and holds the lines against the model's lines.
void checkReadingIntoOneLine(arklet::Host& host, const std::string& path,
                             const Lines& expected) {
  TextReader reader = arklet::openTextReader(host, path);
  arklet::TextLine line;
  for (size_t i = 0; i < expected.size(); ++i) {
    const auto at = [&] {
      return "into one line, line " + std::to_string(i + 1);
    };
    FUZZ_REQUIRE(!reader.atEnd(), at() + ": atEnd is true before the line");
    reader.readLine(line);
    FUZZ_REQUIRE(line == expected[i].text, at() + ": read " + shown(line) +
                                               ", the line rule gives " +
                                               shown(expected[i].text));
    FUZZ_REQUIRE(reader.position() == expected[i].next,
                 at() + ": position " + std::to_string(reader.position()) +
                     " after the line, the line rule gives " +
                     std::to_string(expected[i].next));
  }
  FUZZ_REQUIRE(reader.atEnd(), "into one line: atEnd is false after " +
                                   std::to_string(expected.size()) + " lines");
}

void fuzzOneInput(std::string_view bytes) {
  arklet::PosixHost host;
  const std::string path = "TEXT.TXT";
  arklet::fuzz::writeFile(path, bytes);
  const Lines whole = referenceLines(bytes, 0);
  const uint64_t hash = arklet::fuzz::inputHash(bytes);
  const auto middle = size_t((hash >> 2) % (bytes.size() + 1));
  const Lines fromMiddle = referenceLines(bytes, middle);
  TextReader reader = arklet::openTextReader(host, path);
  checkReading(reader, whole, "from the start");
  reader.seekTo(0);
  checkReading(reader, whole, "after seekTo(0)");
  reader.seekTo(middle);
  checkReading(reader, fromMiddle,
               "after seekTo(" + std::to_string(middle) + ")");
  reader.seekTo(bytes.size() + 1);
  checkReading(reader, {}, "after seeking past the end");
  reader.close();
  checkReadingIntoOneLine(host, path, whole);
  // As the exclude list is read, where a LF alone ends a line too.
  TextReader list = arklet::openListReader(
      host, path, arklet::LineEnds::CarriageReturnOrLineFeed);
  checkReading(list, referenceLines(bytes, 0, true), "ending lines at LF");
  list.close();

  // Reading the block before the input costs as much as reading thousands
  // of small inputs, so only every fourth input, by its hash, is read so.
  if ((hash & 3) != 0) return;
  // The first byte picks where in the input the reader's first block ends.
  const size_t shift =
      bytes.empty() ? 0 : static_cast<unsigned char>(bytes.front());
  std::string padded = blockFiller();
  padded.append(bytes);
  arklet::fuzz::writeFile("BLOCKS.TXT", padded);
  TextReader blocks = arklet::openTextReader(host, "BLOCKS.TXT");
  blocks.seekTo(shift);
  checkReading(blocks, followedBy(fillerLines(shift), whole, kBlockSize),
               "with a block ending at input offset " + std::to_string(shift));
  blocks.seekTo(kBlockSize + middle);
  checkReading(blocks, followedBy({}, fromMiddle, kBlockSize),
               "after seeking back into the block to input offset " +
                   std::to_string(middle));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  arklet::fuzz::keepArtifactsInStartingDirectory(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  arklet::fuzz::runInput(data, size, fuzzOneInput);
  return 0;
}
