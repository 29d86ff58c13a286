#include "message/message_disposition.h"

#include "archive/archive_writer.h"

namespace arklet {

std::string messageKey(const MessageHeader& header) {
  return header.fromName + header.toName + header.subject + header.dateText;
}

void processMessage(RunContext& run, const std::string& path) {
  // The file stays open from the header to the end of the copy, so a tosser
  // that moves it meanwhile cannot take the text from under the archive.
  std::unique_ptr<File> file = run.host.openForReading(path);
  if (!file) return;
  TextReader message(std::move(file));
  MessageHeader header = readMessageHeader(message);
  const std::string key = messageKey(header);
  // Before anything is archived: every ledger this run may leave must stay
  // small enough for the next run to load.
  run.ledger.requireRoomFor(key);
  if (!run.ledger.contains(key)) {
    if (run.excludeList.isExcluded(header.fromName)) {
      run.report.reportLine("\xFE Skipping message from " + header.fromName +
                            " to " + header.toName);
    } else {
      archiveMessage(run, message, header, key);
    }
  }
  run.ledger.record(key);
}

}  // namespace arklet
