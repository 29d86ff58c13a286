#include "lists/saved_ledger.h"

#include <string_view>
#include <unordered_set>

#include "textfile/text_reader.h"

namespace arklet {

namespace {

constexpr char kEscape = 0x10;

bool needsEscape(char c) {
  return c == '\0' || c == '\r' || c == '\n' || c == '\x1A';
}

}  // namespace

std::string ledgerLineFor(std::string_view key) {
  bool plain = true;
  for (char c : key) plain = plain && !needsEscape(c);
  if (plain) return std::string(key);
  std::string line;
  line.reserve(key.size() + 8);
  for (char c : key) {
    if (needsEscape(c) || c == kEscape) {
      line += kEscape;
      line += char(c + 0x40);
    } else {
      line += c;
    }
  }
  return line;
}

SavedLedger::SavedLedger(Host& host, TextStorage& storage,
                         std::string directory)
    : host_(host), storage_(storage), directory_(std::move(directory)) {}

SavedLedger::~SavedLedger() { keepAfterFailure(); }

bool SavedLedger::keepAfterFailure() noexcept {
  if (!output_) return true;
  // The run failed after the ledger was opened for rewriting. The new
  // ledger gets the keys recorded so far and then every loaded line not
  // among them, so no message is archived a second time because of the
  // failure. A CR right after a LF belongs to the line, so a loaded line
  // that ends in LF gets a NUL before its CR LF: the NUL is dropped on
  // reading and lets the CR end the line, as it did in the old file.
  std::unordered_set<std::string_view> recorded(recordedLines_.begin(),
                                                recordedLines_.end());
  std::string content;
  for (const std::string& line : recordedLines_) content += line + "\r\n";
  for (const std::string& line : loadedLines_) {
    if (recorded.contains(line)) continue;
    content += line;
    if (!line.empty() && line.back() == '\n') content += '\0';
    content += "\r\n";
  }
  const bool written = output_->replaceContentQuietly(content);
  output_.reset();
  if (written && host_.replaceFileQuietly(outputPath_, path_)) return true;
  host_.removeQuietly(outputPath_);
  return false;
}

void SavedLedger::load() {
  path_ =
      directory_ + host_.resolveName(directory_, std::string(kLedgerFileName));
  ensureFileExists(host_, path_);
  TextReader reader = openTextReader(host_, path_);
  text_.clear();
  while (!reader.atEnd()) {
    TextLine line = reader.readLine();
    storage_.resize(LongLivedText::SavedLedger, text_.size() + line.size() + 1);
    text_ += line;
    text_ += kListMark;
    loadedLines_.push_back(std::move(line));
  }
}

void SavedLedger::openOutput() {
  // Opening the ledger itself for writing finds a read-only ledger before
  // anything is scanned; the new lines go to a file beside it that takes its
  // place at close(), so a run that is killed leaves the old ledger whole.
  host_.openForWriting(path_);
  std::unique_ptr<File> file =
      host_.createTemporary(directory_, std::string(kLedgerFileName) + ".");
  outputPath_ = file->path();
  output_ = std::make_unique<TextWriter>(std::move(file), 0, 0);
}

bool SavedLedger::contains(std::string_view key) const {
  std::string entry = ledgerLineFor(key);
  entry += kListMark;
  return text_.find(entry) != std::string::npos;
}

void SavedLedger::record(std::string_view key) {
  std::string line = ledgerLineFor(key);
  output_->writeLine(line);
  recordedLines_.push_back(std::move(line));
}

void SavedLedger::close() {
  if (!output_) return;
  output_->sync();
  output_->close();
  host_.replaceFile(outputPath_, path_);
  output_.reset();
}

}  // namespace arklet
