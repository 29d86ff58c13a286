// make_area: the benchmark's messages that the message generator does not
// make.
//
//   make_area long-lines DIR NUMBER LINES LENGTH
//       writes DIR/NUMBER.MSG whose text is LINES lines of exactly LENGTH
//       bytes each: words separated by blanks, as an editor that never
//       breaks lines sends them.
//   make_area short-keys DIR
//       gives every n.MSG in DIR the shortest key a message can have that
//       still tells it apart: From name "F" and n, no To name, no subject,
//       so that as many messages as the ledger can hold keys for fit one
//       area.
//   make_area interleave OUT DIR...
//       moves each DIR's n.MSG to OUT/m.MSG, m = (n - 1) * k + i + 1 for the
//       i-th of k DIRs (from 0), so that areas made with different message
//       sizes mix into one numbered area.

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "testing/stored_message.h"

namespace {

using arklet::testing::StoredMessage;
using arklet::testing::writeNumberedMessage;

bool parseNumber(std::string_view text, uint64_t& value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end && !text.empty();
}

// A line of exactly length bytes of words, so that wrapping has blanks to
// break at all along the line.
std::string wordLine(size_t length, size_t lineIndex) {
  constexpr std::string_view kWords[] = {"netmail", "of",      "a",
                                         "point",   "arrives", "before",
                                         "the",     "weekly",  "poll"};
  std::string line;
  for (size_t i = lineIndex; line.size() < length; ++i) {
    if (!line.empty()) line += ' ';
    line += kWords[i % std::size(kWords)];
  }
  line.resize(length);
  if (!line.empty() && line.back() == ' ') line.back() = 'x';
  return line;
}

void writeLongLines(const std::filesystem::path& dir, uint64_t number,
                    uint64_t lines, uint64_t length) {
  std::filesystem::create_directories(dir);
  StoredMessage message;
  message.fromName = "Mika Point";
  message.toName = "Jane Sysop";
  message.subject = "Lines that never end";
  message.dateText = "15 Mar 94  08:02:11";
  message.origNet = 250;
  message.origNode = 100;
  message.destNet = 250;
  message.destNode = 200;
  message.body = "\x01MSGID: 2:250/100.7 5e6f7a8b\r";
  for (uint64_t i = 0; i < lines; ++i) {
    message.body +=
        wordLine(static_cast<size_t>(length), static_cast<size_t>(i));
    message.body += '\r';
  }
  message.body += '\0';
  writeNumberedMessage(dir, number, message);
}

void interleave(const std::filesystem::path& out, char** dirs, int count) {
  std::filesystem::create_directories(out);
  for (int i = 0; i < count; ++i) {
    for (uint64_t n = 1;; ++n) {
      const std::filesystem::path from =
          std::filesystem::path(dirs[i]) / (std::to_string(n) + ".MSG");
      if (!std::filesystem::exists(from)) break;
      const uint64_t m = (n - 1) * uint64_t(count) + uint64_t(i) + 1;
      std::filesystem::rename(from, out / (std::to_string(m) + ".MSG"));
    }
  }
}

void shortenKeys(const std::filesystem::path& dir) {
  for (uint64_t n = 1;; ++n) {
    const std::filesystem::path path = dir / (std::to_string(n) + ".MSG");
    if (!std::filesystem::exists(path)) break;
    std::FILE* file = std::fopen(path.c_str(), "r+b");
    if (file == nullptr)
      throw std::runtime_error("cannot open " + path.string());
    // From (36 bytes), To (36) and subject (72) lie together at offset 0.
    std::string fields(arklet::testing::kDateOffset, '\0');
    const std::string from = "F" + std::to_string(n);
    fields.replace(0, from.size(), from);
    const bool written =
        std::fwrite(fields.data(), 1, fields.size(), file) == fields.size();
    if (std::fclose(file) != 0 || !written) {
      throw std::runtime_error("cannot write " + path.string());
    }
  }
}

int usage() {
  std::fputs(
      "usage: make_area long-lines DIR NUMBER LINES LENGTH\n"
      "       make_area short-keys DIR\n"
      "       make_area interleave OUT DIR...\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::string_view command = argc > 1 ? argv[1] : "";
    if (command == "long-lines" && argc == 6) {
      uint64_t number = 0;
      uint64_t lines = 0;
      uint64_t length = 0;
      if (!parseNumber(argv[3], number) || !parseNumber(argv[4], lines) ||
          !parseNumber(argv[5], length)) {
        return usage();
      }
      writeLongLines(argv[2], number, lines, length);
      return 0;
    }
    if (command == "short-keys" && argc == 3) {
      shortenKeys(argv[2]);
      return 0;
    }
    if (command == "interleave" && argc >= 4) {
      interleave(argv[2], argv + 3, argc - 3);
      return 0;
    }
    return usage();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_area: %s\n", e.what());
    return 1;
  }
}
