/*
 * Gives each fuzz input a scratch current directory and restores the old one afterwards. runInput
 * holds an InWorkspace for the length of one input; the first one opens the starting directory,
 * registers the exit handler and creates the scratch directory, and later ones reuse these through
 * function-local statics. Nothing here empties the directory between inputs, so files one input
 * leaves are still there for the next. The helpers report trouble through finding, which aborts
 * instead of throwing, so no catch block sees it.
 */
#include "fuzz_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "host/run_failure.h"

namespace arklet::fuzz {

namespace {

constexpr char kEndOfText = 0x1A;

bool isWritableDirectory(const char* path) {
  struct stat st {};
  // Creating an entry in a directory takes search permission as well as write permission.
  return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode) &&
         ::access(path, W_OK | X_OK) == 0;
}

}  // namespace

void finding(std::string_view what) {
  // Nothing is left to do when stderr cannot take the report.
  (void)std::fprintf(stderr, "\n==== fuzz finding: %.*s\n", int(what.size()),
                     what.data());
  (void)std::fflush(stderr);
  // abort runs neither destructors nor exit handlers, so the process dies with the scratch
  // directory still current.
  std::abort();
}

std::string escaped(std::string_view bytes) {
  constexpr std::string_view kHex = "0123456789abcdef";
  std::string out;
  bool afterHex = false;
  for (const char c : bytes) {
    // A negative char would be undefined for isxdigit and would index kHex out of range.
    const auto byte = static_cast<unsigned char>(c);
    const bool hexDigit = std::isxdigit(byte) != 0;
    if (byte == '\\' || byte == '"') {
      out += '\\';
      out += c;
    } else if (byte == '\r') {
      out += "\\r";
    } else if (byte == '\n') {
      out += "\\n";
    } else if (byte < 0x20 || byte >= 0x7F) {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
      afterHex = true;
      // Skips the reset below, so that the next byte knows it follows a hex escape: the bytes 0x01
      // and "a" come out as \x01""a, two adjacent literals.
      continue;
    } else if (afterHex && hexDigit) {
      // A hex digit right after "\xNN" would be read as part of it.
      out += "\"\"";
      out += c;
    } else {
      out += c;
    }
    afterHex = false;
  }
  return out;
}

namespace {

constexpr std::string_view kWorkspacePrefix = "arklet-fuzz-";

// A process that crashes, or that libFuzzer stops at a time limit, leaves
// its scratch directory behind; the directory names its process, so the
// next process clears away those whose process is gone.
void removeAbandonedWorkspaces(const std::string& base) {
  std::error_code ignored;
  // A base that cannot be opened gives the end iterator, so the loop does nothing.
  for (const auto& entry : std::filesystem::directory_iterator(base, ignored)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(kWorkspacePrefix)) continue;
    // strtol stops at the dash after the digits: "arklet-fuzz-4711-Ab12Cd" gives 4711, and a name
    // without digits gives 0.
    const long pid =
        std::strtol(name.c_str() + kWorkspacePrefix.size(), nullptr, 10);
    // Signal 0 only probes. Only ESRCH proves the process gone; EPERM means it lives under another
    // user. A pid of 0 would address the caller's own process group.
    if (pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH) {
      std::filesystem::remove_all(entry.path(), ignored);
    }
  }
}

// Never destroyed: the exit handler that removes the directory runs after
// the static objects made later than its registration are gone.
const std::string& workspacePath() {
  static const std::string* const kPath = new std::string([] {
    std::string base = isWritableDirectory("/dev/shm") ? "/dev/shm" : "";
    if (base.empty()) {
      const char* tmp = std::getenv("TMPDIR");
      base = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    }
    removeAbandonedWorkspaces(base);
    std::string pattern = base + "/" + std::string(kWorkspacePrefix) +
                          std::to_string(::getpid()) + "-XXXXXX";
    // mkdtemp overwrites the X's in place, so pattern holds the real path afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
      finding("cannot create a scratch directory under " + base);
    }
    return pattern;
  }());
  return *kPath;
}

void removeWorkspace() {
  std::error_code ignored;
  std::filesystem::remove_all(workspacePath(), ignored);
}

int startingDirectory() {
  static const int kStartingDirectory = [] {
    // A descriptor still leads back when the directory is renamed meanwhile.
    const int opened = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (opened < 0) finding("cannot open the starting directory");
    if (std::atexit(removeWorkspace) != 0) {
      finding("cannot arrange for the scratch directory to be removed");
    }
    return opened;
  }();
  return kStartingDirectory;
}

}  // namespace

InWorkspace::InWorkspace() {
  // Must come before the chdir: the first call opens ".", which would otherwise be the scratch
  // directory.
  startingDirectory();
  if (::chdir(workspacePath().c_str()) != 0) {
    finding("cannot change into " + workspacePath());
  }
}

InWorkspace::~InWorkspace() {
  if (::fchdir(startingDirectory()) != 0) {
    finding("cannot change back into the starting directory");
  }
}

void keepArtifactsInStartingDirectory(int* argc, char*** argv) {
  // Static because *argv points into both vectors after the return. They are only ever appended
  // to, so this is to be called once.
  static std::vector<std::string> arguments;
  static std::vector<char*> pointers;
  const std::string start = std::filesystem::current_path().string() + "/";
  bool named = false;
  for (int i = 0; i < *argc; ++i) {
    std::string argument = (*argv)[i];
    for (const std::string_view flag :
         {"-artifact_prefix=", "-exact_artifact_path="}) {
      if (!argument.starts_with(flag)) continue;
      named = true;
      // Started in /work, "-artifact_prefix=out/" becomes "-artifact_prefix=/work/out/"; an
      // absolute or empty value stays as it is.
      if (argument.size() > flag.size() && argument[flag.size()] != '/') {
        argument.insert(flag.size(), start);
      }
    }
    arguments.push_back(std::move(argument));
  }
  if (!named) arguments.push_back("-artifact_prefix=" + start);
  // Pointers are taken only once arguments has stopped growing, since a reallocation would move
  // the strings.
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  *argc = int(arguments.size());
  *argv = pointers.data();
}

void writeFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  // Closing first flushes the buffer, so the test below also sees a late write error.
  out.close();
  if (!out) finding("cannot write " + path);
}

std::optional<std::string> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in),
                     std::istreambuf_iterator<char>());
}

std::vector<std::string> filesStartingWith(std::string_view prefix) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(".");
  if (dir == nullptr) finding("cannot list the scratch directory");
  // Names come in directory order, unsorted.
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name.starts_with(prefix)) names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

uint64_t inputHash(std::string_view bytes) {
  // FNV-1a: stable everywhere, unlike std::hash.
  uint64_t hash = 0xCBF29CE484222325ULL;
  for (const char c : bytes) {
    // Without the cast a signed char would extend its sign into the upper bytes and change the
    // hash between platforms.
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001B3ULL;
  }
  return hash;
}

// For "a\r\nb\n\rc" the lines are "a" (next 3) and "b\n\rc" (next 7); with lineFeedEnds they are
// "a" (3), "b" (5), an empty one (6) and "c" (7).
std::vector<ReferenceLine> referenceLines(std::string_view data, size_t from,
                                          bool lineFeedEnds) {
  std::vector<ReferenceLine> lines;
  size_t pos = from;
  // Data that stops right after a line end adds no empty last line. The 0x1A is never consumed, so
  // next can point at it.
  while (pos < data.size() && data[pos] != kEndOfText) {
    ReferenceLine line;
    bool afterLineFeed = false;
    while (pos < data.size() && data[pos] != kEndOfText) {
      const char c = data[pos++];
      if (c == '\n' && lineFeedEnds) break;
      if (c == '\r' && !afterLineFeed) {
        if (pos < data.size() && data[pos] == '\n') ++pos;
        break;
      }
      // Set before the NUL test, so a NUL between LF and CR counts as a byte and that CR ends the
      // line.
      afterLineFeed = c == '\n';
      if (c == '\0') continue;
      line.text += c;
    }
    line.next = pos;
    lines.push_back(std::move(line));
  }
  return lines;
}

void runInput(const uint8_t* data, size_t size,
              void (*fuzzOneInput)(std::string_view input)) {
  const InWorkspace inWorkspace;
  try {
    fuzzOneInput(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const RunFailure& failure) {
    finding(std::string("unexpected run failure: ") + failure.what());
  } catch (const std::exception& e) {
    finding(std::string("unexpected exception: ") + e.what());
  }
}

}  // namespace arklet::fuzz
