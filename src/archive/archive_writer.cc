#include "archive/archive_writer.h"

#include "message/kludge_addresses.h"
#include "textfile/text_reader.h"
#include "textfile/text_writer.h"

namespace arklet {

namespace {

constexpr std::string_view kStartLine = "\x03\x03\x03\x03";
constexpr std::string_view kEndLine = "\x04\x04\x04\x04";

// Cuts the archive back to what it held before the record unless the record
// was completed.
class RecordGuard {
 public:
  RecordGuard(TextWriter& archive, ArchiveJournal* journal)
      : archive_(archive), journal_(journal) {
    if (journal_ != nullptr) {
      journal_->begin(archive.startOffset(), archive.originalSize());
    }
  }
  ~RecordGuard() {
    if (journal_ == nullptr) {
      if (!complete_) archive_.restoreQuietly();
    } else if (complete_) {
      journal_->end(end_);
    } else if (archive_.restoreQuietly()) {
      journal_->end();
    }
  }
  RecordGuard(const RecordGuard&) = delete;
  RecordGuard& operator=(const RecordGuard&) = delete;
  // The record is whole; the archive ends at end.
  void complete(uint64_t end) {
    complete_ = true;
    end_ = end;
  }

 private:
  TextWriter& archive_;
  ArchiveJournal* journal_;
  bool complete_ = false;
  uint64_t end_ = 0;
};

}  // namespace

std::vector<std::string_view> wrapBodyLine(std::string_view line) {
  std::vector<std::string_view> pieces;
  wrapBodyLine(line,
               [&pieces](std::string_view piece) { pieces.push_back(piece); });
  return pieces;
}

void archiveMessage(RunContext& run, std::unique_ptr<File> messageFile,
                    MessageHeader& header) {
  TextReader message(std::move(messageFile));
  archiveMessage(run, message, header);
}

void archiveMessage(RunContext& run, TextReader& message,
                    MessageHeader& header) {
  run.report.reportLine("\xFE Saving message:");
  ++run.counters.savedCount;
  message.seekTo(layout::kTextOffset);
  resolveKludgeAddresses(message, header);
  run.report.reportLine("    from " + header.fromName + ", " +
                        header.origAddress + " to " + header.toName + ", " +
                        header.destAddress);

  // The archive is looked up once a run, when its journal has run repair().
  std::string archivePath =
      run.journal != nullptr ? run.journal->archivePath() : std::string();
  if (archivePath.empty()) {
    archivePath = run.host.resolveName("", std::string(kArchiveFileName));
    if (run.journal != nullptr) run.journal->repair(archivePath);
  }
  std::unique_ptr<File> file =
      run.journal != nullptr ? run.journal->reuseArchive() : nullptr;
  if (!file) file = run.host.openForWriting(archivePath);
  TextWriter archive =
      appendTo(std::move(file),
               run.journal != nullptr ? run.journal->lastEnd() : std::nullopt);
  RecordGuard guard(archive, run.journal);
  archive.writeLine(kStartLine);
  archive.writeLine("Post: " + header.dateText);
  archive.writeLine("From: " + header.fromName + ", " + header.origAddress);
  archive.writeLine("To:   " + header.toName + ", " + header.destAddress);
  archive.writeLine("Subj: " + header.subject);
  archive.writeLine("Stat:" + header.statusText);
  archive.writeLine("");
  message.seekTo(layout::kTextOffset);
  TextLine line;
  do {
    message.readLine(line);
    wrapBodyLine(
        line, [&archive](std::string_view piece) { archive.writeLine(piece); });
  } while (!message.atEnd());
  message.close();
  archive.writeLine(kEndLine);
  std::unique_ptr<File> written = archive.release();
  guard.complete(archive.endOffset());
  if (run.journal != nullptr) run.journal->keepArchive(std::move(written));
}

}  // namespace arklet
