// Completing a message's addresses from the kludge lines of its text: zone
// and point numbers travel there, not in the header.
#pragma once

#include "message/message_header.h"
#include "textfile/text_lines.h"
#include "textfile/text_reader.h"

namespace arklet {

// Reads every line from the reader's position to the end of the file and
// rewrites header.origAddress and header.destAddress from the INTL, TOPT,
// FMPT and MSGID lines, then drops a zone that is still 0. Error 62 when
// there is no text, 5 for an INTL line that holds one address.
void resolveKludgeAddresses(TextReader& reader, MessageHeader& header);
// The same over lines read already from the message file at path.
void resolveKludgeAddresses(const TextLines& lines, const std::string& path,
                            MessageHeader& header);

}  // namespace arklet
