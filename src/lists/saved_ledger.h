// The ledger of archived messages: MSGDUPE.AKL in the netmail directory, one
// message key per line. Each run loads it whole, then writes it anew with
// the keys of the messages it visits.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"
#include "textfile/text.h"
#include "textfile/text_storage.h"
#include "textfile/text_writer.h"

namespace arklet {

inline constexpr std::string_view kLedgerFileName = "MSGDUPE.AKL";

// The line by which a key is recorded and looked up. A key holding NUL, CR,
// LF or 0x1A would not read back as written, so in such a key those bytes
// and the escape byte 0x10 itself become 0x10 followed by the byte plus
// 0x40; every other key is its own line.
std::string ledgerLineFor(std::string_view key);

class SavedLedger {
 public:
  // directory: the netmail directory as the host names it ("" or ending in
  // "/"). storage must outlive the ledger.
  SavedLedger(Host& host, TextStorage& storage, std::string directory);
  // Without a normal close(), a ledger opened for rewriting still keeps
  // every line it held before the run and every key recorded since.
  ~SavedLedger();
  SavedLedger(const SavedLedger&) = delete;
  SavedLedger& operator=(const SavedLedger&) = delete;

  // Creates the ledger file when missing and loads its lines; 76 when the
  // directory is missing, 14 when the lines do not fit the text storage.
  void load();
  // Opens the ledger for rewriting; 75 when the file is read-only.
  // REQUIRES: load() has run.
  void openOutput();
  // Whether the key was recorded in the ledger as loaded.
  bool contains(std::string_view key) const;
  // Records the key as one line of the new ledger.
  void record(std::string_view key);
  // Writes out the new ledger and puts it in the old one's place.
  void close();
  // After a failure, when close() did not complete: puts a ledger of every
  // loaded line and every recorded key in the old one's place. Returns false
  // when that could not be written, the old ledger then staying as it was.
  // The destructor does this too.
  bool keepAfterFailure() noexcept;

  // The loaded lines, each followed by kListMark.
  const std::string& text() const { return text_; }

 private:
  Host& host_;
  TextStorage& storage_;
  std::string directory_;
  std::string path_;
  std::string text_;
  std::vector<std::string> loadedLines_;
  std::vector<std::string> recordedLines_;
  std::unique_ptr<TextWriter> output_;
  std::string outputPath_;
};

}  // namespace arklet
