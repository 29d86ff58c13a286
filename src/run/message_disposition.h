// Settling one visited message: already archived, excluded, or new.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "host/host.h"
#include "message/message_header.h"
#include "run/run_context.h"
#include "textfile/text_reader.h"

namespace arklet {

// The message's identity in the ledger: From name, To name, subject and the
// 19 date bytes, with nothing between them.
std::string messageKey(const MessageHeader& header);
// The same into key, whose room is reused.
void assignMessageKey(std::string& key, const MessageHeader& header);

// Reads the header of the message at path (a host path); a message in the
// ledger passes silently, one from an excluded sender is reported as
// skipped, any other is archived; then its key is recorded. A message whose
// file has gone since the scan is passed over and not recorded.
void processMessage(RunContext& run, const std::string& path);

// Saves a new message: reports it, counts it, completes its addresses from
// its kludge lines, reports sender and recipient and appends its record.
void archiveMessage(RunContext& run, TextReader& message, MessageHeader& header,
                    std::string_view key);
// The same for a message file not yet read.
void archiveMessage(RunContext& run, std::unique_ptr<File> messageFile,
                    MessageHeader& header, std::string_view key);

}  // namespace arklet
