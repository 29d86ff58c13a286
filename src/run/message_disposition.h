// Settling one visited message: already archived, excluded, or new.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "host/damaged_message.h"
#include "host/host.h"
#include "message/message_header.h"
#include "run/run_context.h"
#include "textfile/text_reader.h"

namespace arklet {

// The message's identity in the ledger: From name, To name, subject and the
// 19 date bytes, with nothing between them.
std::string messageKey(const MessageHeader& header);
// Makes the message's key in key, whose room is reused.
void assignMessageKey(std::string& key, const MessageHeader& header);

// Reads the header of the message at path (a host path); a message in the
// ledger passes silently, one from an excluded sender is reported as
// skipped, any other is archived; then its key is recorded. A message whose
// file has gone since the scan is passed over and not recorded; a damaged
// one goes to skipDamagedMessage.
void processMessage(RunContext& run, const std::string& path);

// A stored message open for reading, and what the system said of its file
// when it was opened.
struct OpenMessage {
  TextReader text;
  FileStatus opened;
};

// How much later than the clock a message's modification time may be and
// still count as past: room for a file server whose clock runs a little
// ahead.
inline constexpr int64_t kClockLeewaySeconds = 2;

// Opens the stored message at path (a host path) for reading, reading
// nothing of it; nullptr when its file has gone. Its length is the one the
// opening found (File::openedStatus). A DamagedMessage for a file shorter
// than its header or larger than a text file may be, or one the system
// refuses for a reason of its own.
std::unique_ptr<File> openStoredMessage(Host& host, const std::string& path);

// Passes over the damaged message named by damage.file(): one report line
// with its name, one line on standard error, nothing recorded; the run's
// exit status will say that a message was skipped.
void skipDamagedMessage(RunContext& run, const DamagedMessage& damage);

// Saves a new message, whose header was read from opened: completes its
// addresses from its kludge lines and makes its record's body, then
// reports it, counts it, reports sender and recipient and adds its record,
// with its key, to the run's pending output. Throws a DamagedMessage, before
// anything is reported, for a message with no text after its header or a
// malformed kludge line, and for one that is being written: its file's length
// or modification time changed between its opening and the end of the copy, or
// that time is later than the clock by more than kClockLeewaySeconds. Throws a
// RunFailure when the archive cannot take the record.
void archiveMessage(RunContext& run, OpenMessage& opened, MessageHeader& header,
                    std::string_view key);

}  // namespace arklet
