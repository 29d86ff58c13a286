// Takes the input as a whole stored message file and runs it the way a run
// does: the header is read, the kludge lines complete the addresses, the
// message is archived to NETMAIL.MSG, and then two whole runs go over a
// netmail directory that holds it.
//
// Checked: the header reader fails exactly for a name or subject field
// without a NUL, and its texts keep their bounds; the addresses keep their
// shape; a record is appended whole, is exactly the record the header and
// the text lines give, and is never left torn when the archive fails to be
// written; every body line is wrapped into pieces of at most 79 bytes that
// give the line back; no report byte reaches the terminal as a control; and
// a message archived once is recognised, and not archived, in the next run.
//
// The input's hash picks how the archive stands before the record (empty, or
// holding an earlier record and perhaps an end-of-text mark), whether its
// writes fail after some bytes as on a full disk, and which character set
// the terminal shows.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "archive/archive_journal.h"
#include "archive/record_format.h"
#include "fuzz_support.h"
#include "host/posix_host.h"
#include "host/run_failure.h"
#include "lists/exclude_list.h"
#include "lists/saved_ledger.h"
#include "message/kludge_addresses.h"
#include "message/message_header.h"
#include "run/display.h"
#include "run/message_disposition.h"
#include "run/report.h"
#include "run/run_context.h"
#include "run/run_counters.h"
#include "run/run_driver.h"
#include "support/faulty_host.h"
#include "textfile/text_reader.h"

namespace {

using arklet::kArchiveFileName;
using arklet::kWrapWidth;
using arklet::MessageHeader;
using arklet::RunFailure;
using arklet::TextReader;
using arklet::fuzz::escaped;
using arklet::fuzz::finding;
using arklet::fuzz::readFile;
using arklet::fuzz::writeFile;
namespace error = arklet::error;
namespace layout = arklet::layout;

const std::string kMessagePath = "1.MSG";
const std::string kArchivePath(kArchiveFileName);
const std::string kLedgerPath(arklet::kLedgerFileName);
constexpr std::string_view kStartLine = "\x03\x03\x03\x03\r\n";
constexpr std::string_view kEndLine = "\x04\x04\x04\x04\r\n";
constexpr size_t kEndMarkWindow = 128;
constexpr std::string_view kShowCursor = "\x1b[?25h";
const std::string kAreaDirectory = "area";

// A host whose standard output and console are terminals that the test
// reads back.
class TerminalHost : public arklet::testing::FaultyHost {
 public:
  explicit TerminalHost(bool utf8) : utf8_(utf8) {}
  bool standardOutputIsTerminal() override { return true; }
  bool terminalIsUtf8() override { return utf8_; }
  bool openConsole() noexcept override { return true; }
  int writeConsole(std::string_view bytes) noexcept override {
    console_.append(bytes);
    return 0;
  }
  void closeConsole() noexcept override {}
  // What went to the console.
  const std::string& console() const { return console_; }

 private:
  bool utf8_;
  std::string console_;
};

// The setting one input is run in, taken from its hash.
struct Setting {
  explicit Setting(uint64_t hash)
      : earlierRecord((hash & 1) != 0),
        writesFail((hash & 2) != 0),
        utf8((hash & 4) != 0),
        endMarkLength(size_t((hash >> 8) % 200)),
        allowedBytes((hash >> 16) % 1024) {}

  bool earlierRecord;
  bool writesFail;
  bool utf8;
  // 0x1A bytes at the end of the earlier record.
  size_t endMarkLength;
  // Bytes written to the archive before its writes fail.
  uint64_t allowedBytes;
};

std::string asLiteral(std::string_view bytes) {
  constexpr size_t kShown = 300;
  if (bytes.size() > kShown) {
    return "\"" + escaped(bytes.substr(0, kShown)) + "\"... (" +
           std::to_string(bytes.size()) + " bytes)";
  }
  return "\"" + escaped(bytes) + "\"";
}

// An archive as another run left it: one record, perhaps followed by an
// end-of-text mark another program wrote.
std::string earlierArchive(const Setting& setting) {
  std::string archive =
      "\x03\x03\x03\x03\r\nPost: 01 Jan 94  12:00:00\r\n"
      "From: Jane Sysop, 2:250/100.0\r\nTo:   Kim Node, 2:250/200.0\r\n"
      "Subj: Earlier\r\nStat: Pvt\r\n\r\nHello\r\n\x04\x04\x04\x04\r\n";
  archive.append(setting.endMarkLength, '\x1A');
  return archive;
}

// Where the next record begins: over the run of 0x1A bytes that ends the
// archive, as far as it lies within the last 128 bytes.
std::string_view withoutEndMark(std::string_view archive) {
  size_t end = archive.size();
  const size_t limit =
      archive.size() - std::min(archive.size(), kEndMarkWindow);
  while (end > limit && archive[end - 1] == '\x1A') --end;
  return archive.substr(0, end);
}

bool lacksNul(std::string_view file, size_t offset, size_t width) {
  return file.size() >= offset + width &&
         file.substr(offset, width).find('\0') == std::string_view::npos;
}

void checkTextField(const std::string& text, size_t width,
                    std::string_view what) {
  FUZZ_REQUIRE(
      text.size() < width && text.find('\0') == std::string::npos &&
          (text.empty() || (text.front() != ' ' && text.back() != ' ')),
      std::string(what) + " " + asLiteral(text) +
          " is too long, holds a NUL or is not trimmed");
}

// net and node from the header: "0:" net "/" node ".0".
void checkHeaderAddress(const std::string& address) {
  const size_t slash = address.find('/');
  FUZZ_REQUIRE(address.starts_with("0:") && address.ends_with(".0") &&
                   slash != std::string::npos && slash > 2,
               "the header address " + asLiteral(address) + " is malformed");
}

std::optional<MessageHeader> readHeader(arklet::Host& host,
                                        std::string_view file) {
  const bool expectFailure =
      lacksNul(file, layout::kFromOffset, layout::kFromWidth) ||
      lacksNul(file, layout::kToOffset, layout::kToWidth) ||
      lacksNul(file, layout::kSubjectOffset, layout::kSubjectWidth);
  std::unique_ptr<arklet::File> opened = host.openForReading(kMessagePath);
  FUZZ_REQUIRE(opened != nullptr, "the message file cannot be found");
  try {
    TextReader reader(std::move(opened));
    MessageHeader header = arklet::readMessageHeader(reader);
    FUZZ_REQUIRE(
        !expectFailure,
        "a header with a name or subject field without a NUL was read");
    checkTextField(header.fromName, layout::kFromWidth, "the From name");
    checkTextField(header.toName, layout::kToWidth, "the To name");
    checkTextField(header.subject, layout::kSubjectWidth, "the subject");
    std::string date(file.substr(std::min(file.size(), layout::kDateOffset),
                                 layout::kDateWidth));
    date.resize(layout::kDateWidth, '\0');
    FUZZ_REQUIRE(header.dateText == date,
                 "the date text " + asLiteral(header.dateText) +
                     " is not the 19 stored bytes " + asLiteral(date));
    checkHeaderAddress(header.origAddress);
    checkHeaderAddress(header.destAddress);
    return header;
  } catch (const RunFailure& failure) {
    FUZZ_REQUIRE(
        expectFailure && failure.number() == error::kIllegalFunctionCall,
        std::string("reading the header failed: ") + failure.what());
    return std::nullopt;
  }
}

// The addresses the kludge lines give, or the number of the failure that
// reading them ends in.
struct Resolution {
  MessageHeader header;
  std::optional<int16_t> failure;
};

Resolution resolveAddresses(arklet::Host& host, const MessageHeader& read,
                            std::string_view file) {
  Resolution result{read, std::nullopt};
  TextReader reader(host.openForReading(kMessagePath));
  reader.seekTo(layout::kTextOffset);
  const bool noText =
      file.size() <= layout::kTextOffset || file[layout::kTextOffset] == '\x1A';
  try {
    // As the archive writer reads the text for its kludge lines.
    arklet::KludgeAddresses kludges(result.header, reader.path());
    arklet::TextLine line;
    do {
      reader.readLine(line);
      kludges.line(line);
    } while (!reader.atEnd());
    kludges.finish();
  } catch (const RunFailure& failure) {
    const int16_t number = failure.number();
    FUZZ_REQUIRE(
        noText ? number == error::kInputPastEndOfFile
               : (number == error::kIllegalFunctionCall ||
                  number == error::kOutOfStringSpace),
        std::string("resolving the addresses failed: ") + failure.what());
    result.failure = number;
    return result;
  }
  FUZZ_REQUIRE(!noText,
               "the addresses of a message without text were resolved");
  for (const std::string* address :
       {&result.header.origAddress, &result.header.destAddress}) {
    // Only one zone 0 is dropped: a kludge can give "0:0:" and leave one.
    FUZZ_REQUIRE(
        address->find('.') != std::string::npos,
        "the resolved address " + asLiteral(*address) + " lost its point");
  }
  return result;
}

// The pieces must give the line back: a piece shorter than 79 bytes ends
// where the last blank of the 79 bytes from its start stood, and that blank
// is the one dropped; a piece of 79 bytes holds no blank.
void checkWrap(std::string_view line) {
  const std::vector<std::string_view> pieces = arklet::wrapBodyLine(line);
  const auto what = [&] { return "wrapping the line " + asLiteral(line); };
  FUZZ_REQUIRE(!pieces.empty(), what() + " gives no piece");
  size_t start = 0;
  for (size_t i = 0; i < pieces.size(); ++i) {
    const std::string_view piece = pieces[i];
    const std::string_view rest = line.substr(start);
    FUZZ_REQUIRE(piece.size() <= kWrapWidth && rest.starts_with(piece),
                 what() + ": piece " + std::to_string(i + 1) + " " +
                     asLiteral(piece) +
                     " is too long or not the next bytes of the line");
    if (i + 1 == pieces.size()) {
      FUZZ_REQUIRE(piece.size() == rest.size(),
                   what() + ": the last piece leaves bytes out");
      break;
    }
    FUZZ_REQUIRE(rest.size() > kWrapWidth,
                 what() + ": a line that fits is broken at piece " +
                     std::to_string(i + 1));
    const size_t blank = rest.substr(0, kWrapWidth).rfind(' ');
    const size_t expected =
        blank == std::string_view::npos ? kWrapWidth : blank;
    FUZZ_REQUIRE(piece.size() == expected,
                 what() + ": piece " + std::to_string(i + 1) + " is " +
                     std::to_string(piece.size()) + " bytes, not " +
                     std::to_string(expected));
    start += piece.size() + (blank == std::string_view::npos ? 0 : 1);
  }
}

// The record the header and the message text give; every body line is
// checked against the wrapping rule on the way.
std::string expectedRecord(arklet::Host& host, const MessageHeader& header) {
  std::string record(kStartLine);
  record += "Post: " + header.dateText + "\r\n";
  record += "From: " + header.fromName + ", " + header.origAddress + "\r\n";
  record += "To:   " + header.toName + ", " + header.destAddress + "\r\n";
  record += "Subj: " + header.subject + "\r\n";
  record += "Stat:" + header.statusText + "\r\n\r\n";
  TextReader reader(host.openForReading(kMessagePath));
  reader.seekTo(layout::kTextOffset);
  do {
    const std::string line = reader.readLine();
    checkWrap(line);
    for (std::string_view piece : arklet::wrapBodyLine(line)) {
      record.append(piece);
      record += "\r\n";
    }
  } while (!reader.atEnd());
  record += kEndLine;
  return record;
}

// The fixed lines of a record found by their offsets: the date bytes can
// hold CR and LF themselves.
void checkRecordShape(std::string_view record) {
  constexpr size_t kDateStart = kStartLine.size() + 6;
  constexpr size_t kDateEnd = kDateStart + layout::kDateWidth;
  FUZZ_REQUIRE(
      record.starts_with(kStartLine) && record.ends_with(kEndLine) &&
          record.size() >= kDateEnd + 2 + kEndLine.size() &&
          record.substr(kStartLine.size(), 6) == "Post: " &&
          record.substr(kDateEnd, 2) == "\r\n",
      "the record " + asLiteral(record) + " lacks its start, date or end");
}

// Every report line as the terminal gets it: no byte of it may be a control
// to the terminal, so that each line ends where its CR LF stands. In UTF-8
// the characters U+0080 to U+009F are controls too; on other terminals the
// bytes 0x80 to 0x9F are.
size_t checkTerminalOutput(std::string_view output, bool utf8) {
  size_t lines = 0;
  for (size_t i = 0; i < output.size();) {
    const auto byte = static_cast<unsigned char>(output[i]);
    if (output.substr(i, 2) == "\r\n") {
      ++lines;
      i += 2;
      continue;
    }
    uint32_t code = byte;
    size_t length = 1;
    if (utf8 && byte >= 0x80) {
      length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 0;
      FUZZ_REQUIRE(length > 1 && i + length <= output.size(),
                   "the terminal gets bytes that are not UTF-8 at offset " +
                       std::to_string(i) + " of " + asLiteral(output));
      code = byte & (0xFF >> (length + 1));
      for (size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(output[i + k]);
        FUZZ_REQUIRE((next & 0xC0) == 0x80,
                     "the terminal gets bytes that are not UTF-8 at offset " +
                         std::to_string(i) + " of " + asLiteral(output));
        code = (code << 6) | (next & 0x3F);
      }
    }
    FUZZ_REQUIRE(code >= 0x20 && !(code >= 0x7F && code <= 0x9F),
                 "the terminal gets the control " + std::to_string(code) +
                     " at offset " + std::to_string(i) + " of the report " +
                     asLiteral(output));
    i += length;
  }
  return lines;
}

arklet::ExcludeList& excludeList() {
  static arklet::ExcludeList list = [] {
    writeFile(std::string(arklet::kExcludeFileName),
              "; mail robots\r\nARCmail\r\n");
    arklet::PosixHost host;
    arklet::ExcludeList loaded;
    loaded.load(host);
    return loaded;
  }();
  return list;
}

// Archives the message as the disposition does when it is new, with the
// archive set up as the setting says. record: what the message's record must
// be, when its text can be read.
void checkArchiving(const MessageHeader& read, const Resolution& resolved,
                    const std::optional<std::string>& record,
                    const Setting& setting) {
  const std::string before =
      setting.earlierRecord ? earlierArchive(setting) : "";
  writeFile(kArchivePath, before);
  TerminalHost host(setting.utf8);
  if (setting.writesFail) {
    host.failWritesAfter(kArchivePath, setting.allowedBytes);
  }
  arklet::Report report(host);
  report.setMode(arklet::ReportMode::Direct);
  arklet::SavedLedger ledger(host, "");
  arklet::RunCounters counters;
  arklet::ArchiveJournal journal(host, host.directoryStatus(""));
  arklet::PendingOutput pending(report, ledger, journal);
  arklet::RunScratch scratch;
  arklet::RunContext run{host,          pending,  ledger,
                         excludeList(), counters, scratch};

  MessageHeader header = read;
  std::optional<RunFailure> failure;
  try {
    std::unique_ptr<arklet::File> file = host.openForReading(kMessagePath);
    const arklet::FileStatus opened = file->openedStatus();
    arklet::OpenMessage message{arklet::TextReader(std::move(file)), opened};
    arklet::archiveMessage(run, message, header, arklet::messageKey(header));
  } catch (const RunFailure& caught) {
    failure = caught;
  }
  // As a run does once its ledger holds the key: the runs checked next
  // begin without a journal.
  journal.clear();
  const std::string archive = readFile(kArchivePath).value_or("(missing)");
  // A text that fails to read fails before the message is shown or counted.
  FUZZ_REQUIRE(counters.savedCount == (resolved.failure ? 0 : 1),
               "the message is counted as saved " +
                   std::to_string(counters.savedCount) + " times");
  const size_t reportLines = checkTerminalOutput(host.output(), setting.utf8);
  FUZZ_REQUIRE(reportLines == (resolved.failure ? 0 : 2),
               "the report holds " + std::to_string(reportLines) +
                   " lines: " + asLiteral(host.output()));

  if (failure) {
    // The end-of-text mark under the record is written back when the
    // record's bytes reached it; when that write fails too, which only the
    // fake disk makes happen, the archive is cut where the record began.
    FUZZ_REQUIRE(archive == before || archive == withoutEndMark(before),
                 std::string("a failed save (") + failure->what() +
                     ") leaves the archive " + asLiteral(archive) +
                     " instead of " + asLiteral(before));
    FUZZ_REQUIRE(resolved.failure ? failure->number() == *resolved.failure
                                  : setting.writesFail,
                 std::string("archiving failed: ") + failure->what());
    return;
  }
  FUZZ_REQUIRE(!resolved.failure,
               "a message whose text fails to read is archived");
  FUZZ_REQUIRE(header.origAddress == resolved.header.origAddress &&
                   header.destAddress == resolved.header.destAddress,
               "archiving resolves the addresses " +
                   asLiteral(header.origAddress) + " and " +
                   asLiteral(header.destAddress) + ", reading them gave " +
                   asLiteral(resolved.header.origAddress) + " and " +
                   asLiteral(resolved.header.destAddress));
  const std::string_view kept = withoutEndMark(before);
  FUZZ_REQUIRE(
      archive.starts_with(kept),
      "appending changed what the archive held: " + asLiteral(archive));
  const std::string_view appended =
      std::string_view(archive).substr(kept.size());
  checkRecordShape(appended);
  FUZZ_REQUIRE(appended == *record, "the record " + asLiteral(appended) +
                                        " is not the expected " +
                                        asLiteral(*record));
}

// Two whole runs over a netmail directory holding the message twice, as
// 1.MSG and 2.MSG: the first, reporting to standard output, archives both
// copies unless the sender is excluded; the second, reporting to the
// console, finds both in the ledger and archives nothing.
void checkRuns(std::string_view file, const std::string& record, bool excluded,
               bool utf8) {
  std::error_code ignored;
  std::filesystem::create_directory(kAreaDirectory, ignored);
  std::filesystem::remove(kAreaDirectory + "/" + kLedgerPath, ignored);
  writeFile(kAreaDirectory + "/1.MSG", file);
  writeFile(kAreaDirectory + "/2.MSG", file);
  for (int pass = 1; pass <= 2; ++pass) {
    const std::string before = readFile(kArchivePath).value_or("");
    TerminalHost host(utf8);
    std::vector<const char*> arguments{kAreaDirectory.c_str()};
    if (pass == 1) arguments.push_back("/D");
    const int status = arklet::runArklet(host, arguments);
    const std::string archive = readFile(kArchivePath).value_or("");
    const std::string run = "run " + std::to_string(pass);
    FUZZ_REQUIRE(status == 0, run + " ends with status " +
                                  std::to_string(status) + ": " +
                                  host.errors());
    const bool archives = pass == 1 && !excluded;
    const std::string expected =
        archives ? std::string(withoutEndMark(before)) + record + record
                 : before;
    FUZZ_REQUIRE(archive == expected, run + " leaves the archive " +
                                          asLiteral(archive) + " instead of " +
                                          asLiteral(expected));
    FUZZ_REQUIRE(!readFile(std::string(arklet::kJournalFileName)),
                 run + " leaves its archive journal behind");
    // The run's own control: it makes the cursor visible.
    std::string output = host.output();
    const size_t cursor = output.find(kShowCursor);
    if (cursor != std::string::npos) output.erase(cursor, kShowCursor.size());
    checkTerminalOutput(output, utf8);
    checkTerminalOutput(host.console(), utf8);
    if (pass == 2) output = host.console();
    // With no control byte shown, every CR LF ends a report line, so a
    // name cannot pass for the count line.
    const std::string savedLine =
        "\r\n" +
        arklet::displayText(
            "\xFE 2 message(s) saved.",
            utf8 ? arklet::Charset::Utf8 : arklet::Charset::Other, false) +
        "\r\n";
    FUZZ_REQUIRE((output.find(savedLine) != std::string::npos) == archives,
                 run + " reports " + asLiteral(output));
  }
}

void fuzzOneInput(std::string_view file) {
  const Setting setting(arklet::fuzz::inputHash(file));
  writeFile(kMessagePath, file);
  arklet::PosixHost host;
  const std::optional<MessageHeader> read = readHeader(host, file);
  if (!read) return;
  const Resolution resolved = resolveAddresses(host, *read, file);
  std::optional<std::string> record;
  if (!resolved.failure) record = expectedRecord(host, resolved.header);
  checkArchiving(*read, resolved, record, setting);
  if (record) {
    checkRuns(file, *record, excludeList().isExcluded(read->fromName),
              setting.utf8);
  }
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
