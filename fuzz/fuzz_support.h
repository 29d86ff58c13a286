// What the fuzz targets share: a scratch directory per process, file
// helpers, the way a broken property is reported, and an independent model
// of the text-line rule to hold the real reader against.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace arklet::fuzz {

// Prints what broke and aborts, so that libFuzzer keeps the input as a crash.
[[noreturn]] void finding(std::string_view what);

// A finding when condition is false; what, the text of the finding, is only
// built then, since most checks run for every line of every input.
#define FUZZ_REQUIRE(condition, what)                \
  do {                                               \
    if (!(condition)) ::arklet::fuzz::finding(what); \
  } while (false)

// The bytes as a C string literal body, for reports that must show them.
std::string escaped(std::string_view bytes);

// Makes the scratch directory of this process (under /dev/shm when there is
// one, removed at exit) the current directory while it lives: a run keeps
// NETMAIL.MSG and EXCLUDE.AKL in its current directory, and libFuzzer, which
// names its corpus and its findings relative to the directory it started
// in, must find them again between inputs.
class InWorkspace {
 public:
  InWorkspace();
  ~InWorkspace();
  InWorkspace(const InWorkspace&) = delete;
  InWorkspace& operator=(const InWorkspace&) = delete;
};

// For LLVMFuzzerInitialize: an input that crashes while the scratch
// directory is current is saved in the starting directory all the same,
// unless the command line says where with -artifact_prefix or
// -exact_artifact_path.
void keepArtifactsInStartingDirectory(int* argc, char*** argv);

// Runs fuzzOneInput on the input in the scratch directory. Every failure an
// input can cause is expected where it arises, so one that gets here, a
// RunFailure or any other exception, is a finding.
void runInput(const uint8_t* data, size_t size,
              void (*fuzzOneInput)(std::string_view input));

// Replaces the content of the file at path with bytes; a finding on failure.
void writeFile(const std::string& path, std::string_view bytes);

// The content of the file at path, or nothing when there is no such file.
std::optional<std::string> readFile(const std::string& path);

// The names in the current directory that begin with prefix.
std::vector<std::string> filesStartingWith(std::string_view prefix);

// A hash of the input for choices that must be the same on every run of it.
uint64_t inputHash(std::string_view bytes);

// One line as the line rule reads it from some data.
struct ReferenceLine {
  std::string text;
  // The offset of the first byte after the line and its line end.
  size_t next = 0;
};

// The lines read from data starting at offset from, line by line while the
// data has not ended: a CR ends a line unless directly after a LF that
// belongs to the line, a LF right after a line-ending CR belongs to that
// line end, any other LF ends a line when lineFeedEnds and never else, NUL
// is dropped, and the data ends at its end or at its first 0x1A.
std::vector<ReferenceLine> referenceLines(std::string_view data, size_t from,
                                          bool lineFeedEnds = false);

}  // namespace arklet::fuzz
