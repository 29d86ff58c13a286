#include "run/message_disposition.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "archive/record_format.h"
#include "message/kludge_addresses.h"
#include "textfile/text.h"

namespace arklet {

std::string messageKey(const MessageHeader& header) {
  std::string key;
  assignMessageKey(key, header);
  return key;
}

void assignMessageKey(std::string& key, const MessageHeader& header) {
  key.clear();
  appendPieces(
      key, {header.fromName, header.toName, header.subject, header.dateText});
}

std::unique_ptr<File> openStoredMessage(Host& host, const std::string& path) {
  std::unique_ptr<File> file = host.openForReading(path);
  if (!file) return nullptr;
  const uint64_t size = file->openedStatus().size;
  if (size > kLargestTextFile) {
    throw DamagedMessage(
        error::kOutOfStringSpace, path,
        "more than " + std::to_string(kLargestTextFile) + " bytes");
  }
  if (size < layout::kHeaderSize) {
    throw DamagedMessage(error::kInputPastEndOfFile, path,
                         "shorter than its " +
                             std::to_string(layout::kHeaderSize) +
                             "-byte header");
  }
  return file;
}

namespace {

// Throws a DamagedMessage when the message is being written: its file
// changed since it was opened, so the text copied may not be the one the
// header came with, or says it was modified later than the clock, so that
// a change while it was read might not show. The next run tries it again.
void requireMessageAtRest(Host& host, OpenMessage& message) {
  const FileStatus now = message.text.fileStatus();
  if (now.size != message.opened.size ||
      now.modified != message.opened.modified) {
    throw DamagedMessage(error::kPermissionDenied, message.text.path(),
                         "being written: it changed while it was read");
  }
  FileTime latest = host.clockTime();
  if (latest.seconds <= INT64_MAX - kClockLeewaySeconds) {
    latest.seconds += kClockLeewaySeconds;
  }
  if (now.modified.isLaterThan(latest)) {
    throw DamagedMessage(error::kPermissionDenied, message.text.path(),
                         "being written: modified in the future");
  }
}

}  // namespace

void archiveMessage(RunContext& run, OpenMessage& opened, MessageHeader& header,
                    std::string_view key) {
  TextReader& message = opened.text;
  // The text is read once, its lines looked through for kludges and
  // wrapped for the record in the same pass, before anything of the
  // message is shown: damage found on the way leaves no trace of it.
  message.seekTo(layout::kTextOffset);
  if (message.atEnd()) {
    throw DamagedMessage(error::kInputPastEndOfFile, message.path(),
                         "no text after the header");
  }
  // A larger message's body grows as its lines come.
  BodyWriter body(
      run.scratch.recordBody,
      size_t(std::min<uint64_t>(opened.opened.size, TextReader::kBlockSize)));
  KludgeAddresses kludges(header, message.path());
  body.addText(message, kludges);
  kludges.finish();
  requireMessageAtRest(run.host, opened);
  message.close();
  run.pending.reportLine("\xFE Saving message:");
  ++run.counters.savedCount;
  run.pending.reportLine(
      joined({"    from ", header.fromName, ", ", header.origAddress, " to ",
              header.toName, ", ", header.destAddress}));
  run.pending.addRecord(header, body.body(), key);
  run.pending.afterMessage();
}

void skipDamagedMessage(RunContext& run, const DamagedMessage& damage) {
  const std::string_view path = damage.file();
  const size_t slash = path.rfind('/');
  const std::string_view name =
      slash == std::string_view::npos ? path : path.substr(slash + 1);
  run.pending.reportLine(joined({"\xFE Skipping damaged message ", name}));
  run.counters.damagedSkipped = true;
  // What the run holds goes out first, so that a log taking both the report
  // and standard error shows the warning after the skip it explains.
  run.pending.writeOut();
  run.host.writeStandardError(damage.notice());
}

namespace {

// The most bytes the first read of a message takes after a message that
// was archived: a page holds the whole of most messages, so that one to be
// archived needs no second read. After a message that was not, the header
// alone: the messages of an area that are known come one after another, the
// ledger settles each by its header, and the system copies a page for each
// in vain. A message to be archived after such a read reads on from there.
constexpr size_t kFirstReadBytes = 4096;

// Settles the message at path and lets a DamagedMessage through to
// processMessage. Every look that can find damage comes before the
// message's first report line, record or key.
void settleMessage(RunContext& run, const std::string& path) {
  // The file stays open from the header to the end of the copy, so a tosser
  // that moves it meanwhile cannot take the text from under the archive.
  std::unique_ptr<File> file = openStoredMessage(run.host, path);
  if (!file) return;
  // One read settles a message in the ledger or from an excluded sender by
  // its header; one to be archived has the rest of its text read only when
  // it is longer than that read. The header and key go into the room the
  // run keeps for them.
  const FileStatus opened = file->openedStatus();
  const size_t firstReadBytes =
      run.scratch.lastArchived ? kFirstReadBytes : layout::kHeaderSize;
  const auto wanted =
      size_t(std::min<uint64_t>(opened.size + 1, firstReadBytes));
  std::string& firstRead = run.scratch.firstRead;
  firstRead.resize(kFirstReadBytes);
  const size_t got = file->readAt(0, firstRead.data(), wanted);
  const std::string_view firstBytes(firstRead.data(), got);
  MessageHeader& header = run.header;
  decodeMessageHeader(firstBytes, file->path(), header);
  assignMessageKey(run.key, header);
  const std::string& key = run.key;
  // Before anything is archived: every ledger this run may leave must stay
  // small enough for the next run to load.
  run.ledger.requireRoomFor(key);
  // Only a message the ledger does not know, whose key this run reserved
  // already, is looked for among the files archived in this run.
  bool known = run.ledger.contains(key);
  if (!known) {
    const std::optional<uint32_t> place = run.ledger.newLinePlace(key);
    known = place && run.archivedFiles.contains(*place, opened);
  }
  if (!known) {
    if (run.excludeList.isExcluded(header.fromName)) {
      run.pending.reportLine(joined({"\xFE Skipping message from ",
                                     header.fromName, " to ", header.toName}));
    } else {
      run.scratch.lastArchived = true;
      putRecordTexts(header);
      OpenMessage message{TextReader(std::move(file)), opened};
      message.text.startWith(firstBytes, got < wanted);
      // The record takes its key along.
      archiveMessage(run, message, header, key);
      // A record held has its key reserved, so its line has a place.
      if (const std::optional<uint32_t> place = run.ledger.newLinePlace(key)) {
        run.archivedFiles.add(*place, opened);
      }
      return;
    }
  }
  run.scratch.lastArchived = false;
  run.pending.recordKey(key);
  run.pending.afterMessage();
}

}  // namespace

void processMessage(RunContext& run, const std::string& path) {
  try {
    settleMessage(run, path);
  } catch (const DamagedMessage& damage) {
    skipDamagedMessage(run, damage);
  }
}

}  // namespace arklet
