#include "archive/record_format.h"

#include "textfile/text.h"

namespace arklet {

std::vector<std::string_view> wrapBodyLine(std::string_view line) {
  std::vector<std::string_view> pieces;
  wrapBodyLine(line,
               [&pieces](std::string_view piece) { pieces.push_back(piece); });
  return pieces;
}

void appendBodyLine(std::string& body, std::string_view line) {
  wrapBodyLine(line, [&body](std::string_view piece) {
    body += piece;
    body += kLineEnd;
  });
}

void appendRecord(std::string& out, const MessageHeader& header,
                  std::string_view body) {
  appendPieces(out,
               {kStartLine, kLineEnd,                                         //
                "Post: ",   header.dateText,   kLineEnd,                      //
                "From: ",   header.fromName,   ", ",     header.origAddress,  //
                kLineEnd,                                                     //
                "To:   ",   header.toName,     ", ",     header.destAddress,  //
                kLineEnd,                                                     //
                "Subj: ",   header.subject,    kLineEnd,                      //
                "Stat:",    header.statusText, kLineEnd,                      //
                kLineEnd,                                                     //
                body,                                                         //
                kEndLine,   kLineEnd});
}

}  // namespace arklet
