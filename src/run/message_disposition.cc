#include "run/message_disposition.h"

#include "archive/archive_writer.h"
#include "message/kludge_addresses.h"

namespace arklet {

std::string messageKey(const MessageHeader& header) {
  std::string key;
  assignMessageKey(key, header);
  return key;
}

void assignMessageKey(std::string& key, const MessageHeader& header) {
  key.clear();
  key.reserve(header.fromName.size() + header.toName.size() +
              header.subject.size() + header.dateText.size());
  key += header.fromName;
  key += header.toName;
  key += header.subject;
  key += header.dateText;
}

void archiveMessage(RunContext& run, std::unique_ptr<File> messageFile,
                    MessageHeader& header, std::string_view key) {
  TextReader message(std::move(messageFile));
  archiveMessage(run, message, header, key);
}

void archiveMessage(RunContext& run, TextReader& message, MessageHeader& header,
                    std::string_view key) {
  run.report.reportLine("\xFE Saving message:");
  ++run.counters.savedCount;
  message.seekTo(layout::kTextOffset);
  // A message that lies whole in the block read is read once: its lines
  // looked through for kludges and wrapped for the record in the same
  // pass. A larger one is read again for the copy, so that it never has to
  // be held whole.
  const bool readOnce = message.holdsWholeFile();
  RecordBody body(readOnce ? message.wholeFileSize() : 0);
  if (readOnce) {
    KludgeAddresses kludges(header, message.path());
    TextLine scratch;
    message.visitLines(scratch, [&](std::string_view line) {
      kludges.line(line);
      body.addLine(line);
    });
    kludges.finish();
  } else {
    resolveKludgeAddresses(message, header);
  }
  run.report.reportLine({"    from ", header.fromName, ", ", header.origAddress,
                         " to ", header.toName, ", ", header.destAddress});
  run.batch.markRecord();
  if (readOnce) {
    message.close();
    appendArchiveRecord(run.journal, body, header, key);
  } else {
    appendArchiveRecord(run.journal, message, header, key);
  }
  run.batch.afterMessage();
}

void processMessage(RunContext& run, const std::string& path) {
  // The file stays open from the header to the end of the copy, so a tosser
  // that moves it meanwhile cannot take the text from under the archive.
  std::unique_ptr<File> file = run.host.openForReading(path);
  if (!file) return;
  TextReader message(std::move(file));
  // The header and key go into the room the run keeps for them.
  MessageHeader& header = run.header;
  readMessageHeader(message, header);
  assignMessageKey(run.key, header);
  const std::string& key = run.key;
  // Before anything is archived: every ledger this run may leave must stay
  // small enough for the next run to load.
  run.ledger.requireRoomFor(key);
  if (!run.ledger.contains(key)) {
    if (run.excludeList.isExcluded(header.fromName)) {
      run.report.reportLine({"\xFE Skipping message from ", header.fromName,
                             " to ", header.toName});
    } else {
      archiveMessage(run, message, header, key);
    }
  }
  run.ledger.record(key);
  run.batch.afterMessage();
}

}  // namespace arklet
