#include "textfile/text_reader.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "host/damaged_message.h"
#include "host/run_failure.h"
#include "textfile/plain_bytes.h"

namespace arklet {

TextReader::TextReader(std::unique_ptr<File> file, LineEnds ends,
                       std::string tooLargeRemedy)
    : file_(std::move(file)),
      tooLargeRemedy_(std::move(tooLargeRemedy)),
      // One byte beyond the file's length shows its end in the first read.
      blockSize_(size_t(
          std::clamp<uint64_t>(file_->size() + 1, kSmallestBlock, kBlockSize))),
      lineFeedEnds_(ends == LineEnds::CarriageReturnOrLineFeed) {
  if (file_->size() > kLargestTextFile) tooLarge();
}

char* TextReader::ownBlock() {
  if (!ownBlock_) {
    // NOLINTNEXTLINE(modernize-avoid-c-arrays): a block is read over whole
    ownBlock_ = std::make_unique_for_overwrite<char[]>(blockSize_);
  }
  block_ = ownBlock_.get();
  return ownBlock_.get();
}

void TextReader::grewTooLarge() const {
  // A stored message that grows while it is read is being written: the run
  // passes it over, and the next run tries it again.
  if (file_->kind() == File::Kind::Message) {
    throw DamagedMessage(error::kOutOfStringSpace, path(),
                         "being written: it grew beyond " +
                             std::to_string(kLargestTextFile) +
                             " bytes while it was read");
  }
  tooLarge();
}

void TextReader::tooLarge() const {
  throw RunFailure(error::kOutOfStringSpace, "too large to read", path(),
                   "more than " + std::to_string(kLargestTextFile) + " bytes",
                   tooLargeRemedy_);
}

bool TextReader::refill() {
  const uint64_t next = bufferStart_ + length_;
  if (sizeKnown_ && next >= fileSize_) return false;
  // One byte beyond the largest file shows a file that has grown too large.
  if (next > kLargestTextFile) grewTooLarge();
  const auto wanted =
      size_t(std::min<uint64_t>(blockSize_, kLargestTextFile + 1 - next));
  const size_t got = file_->readAt(next, ownBlock(), wanted);
  if (got < wanted) {
    sizeKnown_ = true;
    fileSize_ = next + got;
  }
  if (got == 0) return false;
  bufferStart_ = next;
  length_ = got;
  cursor_ = 0;
  rareStopsKnown_ = false;
  return true;
}

void TextReader::startWith(std::string_view firstBytes, bool atEndOfFile) {
  // A whole file is read where it lies; the start of a longer one is
  // copied into the block the rest is read into.
  if (atEndOfFile) {
    block_ = firstBytes.data();
    sizeKnown_ = true;
    fileSize_ = firstBytes.size();
  } else {
    firstBytes.copy(ownBlock(), firstBytes.size());
  }
  bufferStart_ = 0;
  length_ = firstBytes.size();
  cursor_ = 0;
  rareStopsKnown_ = false;
}

void TextReader::seekTo(uint64_t offset) {
  ended_ = false;
  rareStopsKnown_ = false;
  if (offset >= bufferStart_ && offset <= bufferStart_ + length_) {
    cursor_ = size_t(offset - bufferStart_);
    return;
  }
  bufferStart_ = offset;
  length_ = 0;
  cursor_ = 0;
}

std::string_view TextReader::bytesAt(uint64_t offset, size_t n) {
  seekTo(offset);
  if (length_ - cursor_ < n) {
    // Start the block at offset, so that all n bytes fit in it.
    bufferStart_ = offset;
    length_ = 0;
    cursor_ = 0;
    refill();
  }
  return std::string_view(block_ + cursor_, std::min(n, length_ - cursor_));
}

size_t TextReader::plainEndFromCursor() {
  // Lines end in CR, and NUL, LF and 0x1A are rare: the CR is looked for
  // line by line, each rare byte once a block and again only when the
  // cursor has passed it. Each keeps its own stop, since a ledger's every
  // line ends in CR LF: passing the LF must not send the look for NUL and
  // 0x1A over the rest of the block again.
  const char* const block = block_;
  size_t rareStop = length_;
  for (size_t i = 0; i < kRareBytes.size(); ++i) {
    if (!rareStopsKnown_ || rareStops_[i] < cursor_) {
      const void* found =
          std::memchr(block + cursor_, kRareBytes[i], length_ - cursor_);
      rareStops_[i] = found == nullptr
                          ? length_
                          : size_t(static_cast<const char*>(found) - block);
    }
    rareStop = std::min(rareStop, rareStops_[i]);
  }
  rareStopsKnown_ = true;
  const void* cr = std::memchr(block + cursor_, '\r', rareStop - cursor_);
  return cr == nullptr ? rareStop
                       : size_t(static_cast<const char*>(cr) - block);
}

std::string_view TextReader::nextLine(TextLine& scratch) {
  if (atEnd()) {
    throw RunFailure(error::kInputPastEndOfFile, "input past end of file",
                     path(), "");
  }
  // Most lines are plain bytes up to a CR inside the block: they are
  // handed on where they lie, without a copy.
  if (!endsPlainBytes(block_[cursor_])) {
    const size_t start = cursor_;
    const size_t plainEnd = plainEndFromCursor();
    // A CR that ends the block leaves the line where the next block goes:
    // such a line is copied.
    if (plainEnd + 1 < length_ && block_[plainEnd] == '\r') {
      cursor_ = plainEnd + 1;
      if (peek() == '\n') ++cursor_;
      return {block_ + start, plainEnd - start};
    }
  }
  readLineInto(scratch);
  return scratch;
}

void TextReader::readLineInto(TextLine& line) {
  line.clear();
  // A CR ends the line unless a LF stands right before it; a LF ends it
  // only where a LF alone may.
  bool afterLineFeed = false;
  for (;;) {
    const int c = peek();
    if (c < 0 || c == kEndOfText) break;
    if (!endsPlainBytes(static_cast<char>(c))) {
      // The plain bytes up to the next special one, or to the block's end,
      // join the line at once.
      const size_t plainEnd = plainEndFromCursor();
      line.append(block_ + cursor_, plainEnd - cursor_);
      cursor_ = plainEnd;
      afterLineFeed = false;
      continue;
    }
    ++cursor_;
    if (c == '\0') {
      afterLineFeed = false;
    } else if (c == '\n') {
      if (lineFeedEnds_) return;
      line += '\n';
      afterLineFeed = true;
    } else if (afterLineFeed) {
      line += '\r';
      afterLineFeed = false;
    } else {
      if (peek() == '\n') ++cursor_;
      return;
    }
  }
}

void TextReader::readLine(TextLine& line) {
  const std::string_view next = nextLine(line);
  if (next.data() != line.data()) line.assign(next);
}

TextReader openListReader(Host& host, const std::string& path, LineEnds ends,
                          std::string tooLargeRemedy) {
  return TextReader(host.openOrCreate(path), ends, std::move(tooLargeRemedy));
}

TextReader openTextReader(Host& host, const std::string& path) {
  std::unique_ptr<File> file = host.openForReading(path);
  if (!file) {
    throw RunFailure(error::kFileNotFound, "cannot open for reading", path,
                     "No such file or directory");
  }
  return TextReader(std::move(file));
}

}  // namespace arklet
