// A run killed at every record of its archive, then the archive rotated by
// each common method: with the lock and the check of the journal that the
// example logrotate file wraps around it, every message is archived once and
// whole across the rotated archives and the new one; without them, the next
// run's repair still touches no file but the archive it finds in its place.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "gtest/gtest.h"
#include "host/posix_host.h"
#include "support/in_process_run.h"
#include "support/numbered_area.h"
#include "support/temp_dir.h"

namespace arklet::testing {
namespace {

namespace fs = std::filesystem;

bool endsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() &&
         text.substr(text.size() - tail.size()) == tail;
}

// Where the killed run dies.
struct KillPoint {
  enum class At {
    ArchiveBytes,      // once the run has written n bytes to the archive
    JournalWrite,      // at its n-th write to the journal, after it
    HalfJournalWrite,  // in its n-th write to the journal, half of it out
    LedgerReplaced,    // right after the new ledger took the old one's place
  };
  At at;
  uint64_t n = 0;
  std::string label;
};

// Counts what a run writes to the archive and to its journal, and kills the
// process at the kill point.
struct KillCounter {
  KillPoint point;
  uint64_t archiveBytes = 0;
  uint64_t journalWrites = 0;
};

// The real file, but for the kill of its counter.
class KillingFile : public File {
 public:
  KillingFile(std::unique_ptr<File> real, KillCounter* counter, bool archive)
      : File(real->path(), real->kind(), real->writeRefusal()),
        real_(std::move(real)),
        counter_(counter),
        archive_(archive) {}

  int tryReadAt(uint64_t offset, char* buffer, size_t n,
                size_t& got) noexcept override {
    return real_->tryReadAt(offset, buffer, n, got);
  }
  int tryWriteAt(uint64_t offset, std::string_view bytes,
                 size_t& written) noexcept override {
    const KillPoint& point = counter_->point;
    if (archive_ && point.at == KillPoint::At::ArchiveBytes) {
      const uint64_t room = point.n - std::min(point.n, counter_->archiveBytes);
      if (room <= bytes.size()) {
        real_->tryWriteAt(offset, bytes.substr(0, size_t(room)), written);
        ::raise(SIGKILL);
      }
      counter_->archiveBytes += bytes.size();
    }
    if (!archive_ && ++counter_->journalWrites == point.n) {
      if (point.at == KillPoint::At::HalfJournalWrite) {
        real_->tryWriteAt(offset, bytes.substr(0, bytes.size() / 2), written);
        ::raise(SIGKILL);
      }
      if (point.at == KillPoint::At::JournalWrite) {
        real_->tryWriteAt(offset, bytes, written);
        ::raise(SIGKILL);
      }
    }
    return real_->tryWriteAt(offset, bytes, written);
  }
  int tryTruncate(uint64_t length) noexcept override {
    return real_->tryTruncate(length);
  }
  int trySync() noexcept override { return real_->trySync(); }
  int tryStatus(FileStatus& status) noexcept override {
    return real_->tryStatus(status);
  }
  int trySize(uint64_t& size) noexcept override { return real_->trySize(size); }
  FileStatus openedStatus() const noexcept override {
    return real_->openedStatus();
  }
  int tryTakePermissionsOf(const FileStatus& other) noexcept override {
    return real_->tryTakePermissionsOf(other);
  }

 private:
  std::unique_ptr<File> real_;
  KillCounter* counter_;
  bool archive_;
};

// The real host, but for the kill at its point, with no terminal: the run
// holds its records in batches, as from cron.
class KillingHost : public PosixHost {
 public:
  explicit KillingHost(KillPoint point) : counter_{std::move(point)} {}

  std::unique_ptr<File> openForWriting(const std::string& path) override {
    return wrap(PosixHost::openForWriting(path));
  }
  std::unique_ptr<File> openIfExists(const std::string& path) override {
    return wrap(PosixHost::openIfExists(path));
  }
  std::unique_ptr<File> createAnew(const std::string& path) override {
    return wrap(PosixHost::createAnew(path));
  }
  bool replaceFileQuietly(const std::string& from,
                          const std::string& to) noexcept override {
    const bool replaced = PosixHost::replaceFileQuietly(from, to);
    if (counter_.point.at == KillPoint::At::LedgerReplaced &&
        endsWith(to, "MSGDUPE.AKL")) {
      ::raise(SIGKILL);
    }
    return replaced;
  }
  bool standardOutputIsTerminal() override { return false; }
  bool standardOutputIsConsole() override { return false; }
  bool openConsole() noexcept override { return false; }

 private:
  std::unique_ptr<File> wrap(std::unique_ptr<File> file) {
    if (!file) return file;
    const bool archive = endsWith(file->path(), "NETMAIL.MSG");
    if (!archive && !endsWith(file->path(), "NETMAIL.MSG.undo") &&
        !endsWith(file->path(), "NETMAIL.MSG.undo.new")) {
      return file;
    }
    return std::make_unique<KillingFile>(std::move(file), &counter_, archive);
  }

  KillCounter counter_;
};

// Runs the program in dir, in a process of its own, with a host that kills
// it at point; returns its exit status, or 128 + the signal that ended it.
int runKilledAt(const std::string& dir, const KillPoint& point) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 1);
    ::dup2(null, 2);
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    KillingHost host(point);
    ::_exit(runInProcess(host, {"/D", "netmail"}));
  }
  return waitFor(pid);
}

// The common ways to rotate a log, as shell commands that move NETMAIL.MSG
// to a file named by $old.
struct Method {
  const char* name;
  const char* commands;
};
const std::vector<Method> kMethods = {
    {"rename", R"(mv NETMAIL.MSG "$old")"},
    {"rename and create", R"(mv NETMAIL.MSG "$old" && : >NETMAIL.MSG)"},
    {"copytruncate", R"(cp NETMAIL.MSG "$old" && : >NETMAIL.MSG)"},
    {"compress, copy then truncate",
     R"(gzip -c NETMAIL.MSG >"$old.gz" && truncate -s 0 NETMAIL.MSG)"},
    {"compress, copy then remove",
     R"(gzip -c NETMAIL.MSG >"$old.gz" && rm NETMAIL.MSG)"},
};

void PrintTo(const Method& method, std::ostream* out) { *out << method.name; }

// The rename of the example logrotate file's archive rotation.
constexpr std::string_view kExampleRename = R"(mv NETMAIL.MSG "$old")";

// The example's archive rotation for the archive directory dir, with
// commands in the place of its rename.
std::string exampleRotation(const std::string& dir, std::string_view commands) {
  std::ifstream in(ARKLET_LOGROTATE_EXAMPLE);
  std::string script;
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    const size_t first = line.find_first_not_of(" \t");
    const std::string_view trimmed =
        first == std::string::npos ? "" : std::string_view(line).substr(first);
    if (trimmed == "endscript") inside = false;
    if (inside) script += line + "\n";
    if (trimmed == "firstaction") inside = true;
  }
  const std::string example = "/var/spool/fido/archive";
  for (size_t at; (at = script.find(example)) != std::string::npos;) {
    script.replace(at, example.size(), dir);
  }
  const size_t rename = script.find(kExampleRename);
  if (rename == std::string::npos) return "";
  script.replace(rename, kExampleRename.size(), commands);
  return script;
}

// The commands alone, run in dir with neither lock nor check.
std::string bareRotation(const std::string& dir, std::string_view commands) {
  return "cd '" + dir + "' || exit 1\nold=\"NETMAIL.MSG-$(date +%Y%m%d)\"\n" +
         std::string(commands) + "\n";
}

// The bytes of file, decompressed when its name ends in .gz.
std::string contentOf(const fs::path& file) {
  if (file.extension() != ".gz") {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  const std::string command = "gzip -dc '" + file.string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string bytes;
  char buffer[4096];
  for (size_t n;
       pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    bytes.append(buffer, n);
  }
  if (pipe) ::pclose(pipe);
  return bytes;
}

// Every archive in dir, the current one and those rotated, by name.
std::map<std::string, std::string> archivesIn(const std::string& dir) {
  std::map<std::string, std::string> archives;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("NETMAIL.MSG") &&
        !name.starts_with("NETMAIL.MSG.undo")) {
      archives[name] = contentOf(entry.path());
    }
  }
  return archives;
}

// Each record of an archive, checked with what another program may have
// left at its end, an end-of-text mark, taken off.
ArchiveCheck checkRecords(std::string archive) {
  while (!archive.empty() && archive.back() == '\x1A') archive.pop_back();
  return checkArchive(archive);
}

// What the archive holds when the run to be killed starts.
struct Start {
  const char* name;
  int archived;           // messages 1 to archived, by an earlier run
  std::string_view mark;  // the end-of-text mark another program added
};
void PrintTo(const Start& start, std::ostream* out) { *out << start.name; }
const std::vector<Start> kStarts = {
    {"no archive", 0, ""},
    {"10 archived", 10, ""},
    {"10 archived and an end-of-text mark", 10, "\x1A\x1A\x1A"},
};

// Messages up to kKilled wait in the netmail directory of a run that will
// be killed; kLater more come after the rotations.
class KilledRunThenRotation
    : public ::testing::TestWithParam<std::tuple<Method, Start>> {
 protected:
  static constexpr int kKilled = 40;
  static constexpr int kLater = 5;

  // What a failure at point names: the method, the start and the point.
  std::string labelOf(const KillPoint& point) const {
    const auto& [method, start] = GetParam();
    return std::string(method.name) + " from " + start.name + ", killed " +
           point.label;
  }

  // The directory as the run to be killed finds it.
  static void prepare(const TempDir& dir, const Start& start) {
    if (start.archived > 0) {
      writeNumberedMessages(dir, 1, start.archived);
      ASSERT_EQ(waitFor(startArklet(dir.path())), 0);
      dir.write("NETMAIL.MSG",
                dir.read("NETMAIL.MSG") + std::string(start.mark));
    }
    writeNumberedMessages(dir, start.archived + 1, kKilled);
  }

  // Where the killed run dies: in and at the end of each record a whole run
  // writes (counted in bytes written, the bytes over the mark coming last),
  // after and in each of its writes to the journal, and after the ledger's
  // replacement.
  static std::vector<KillPoint> killPoints(const Start& start) {
    TempDir whole;
    prepare(whole, start);
    const uint64_t before =
        whole.exists("NETMAIL.MSG")
            ? whole.read("NETMAIL.MSG").size() - start.mark.size()
            : 0;
    EXPECT_EQ(waitFor(startArklet(whole.path())), 0);
    const std::string archive = whole.read("NETMAIL.MSG");
    std::vector<KillPoint> points;
    const std::string endLine = "\x04\x04\x04\x04\r\n";
    uint64_t recordStart = 0;
    for (size_t end = archive.find(endLine, before); end != std::string::npos;
         end = archive.find(endLine, end + 1)) {
      const uint64_t after = end + endLine.size() - before;
      const std::string record = std::to_string(points.size() / 2 + 1);
      points.push_back({KillPoint::At::ArchiveBytes, recordStart + 40,
                        "in record " + record});
      points.push_back(
          {KillPoint::At::ArchiveBytes, after, "after record " + record});
      recordStart = after;
    }
    EXPECT_EQ(points.size(), size_t{2} * size_t(kKilled - start.archived));
    for (uint64_t n = 1;; ++n) {
      TempDir probe;
      prepare(probe, start);
      const KillPoint point{KillPoint::At::JournalWrite, n,
                            "after journal write " + std::to_string(n)};
      if (runKilledAt(probe.path(), point) != 128 + SIGKILL) break;
      points.push_back(point);
      points.push_back({KillPoint::At::HalfJournalWrite, n,
                        "in journal write " + std::to_string(n)});
    }
    points.push_back({KillPoint::At::LedgerReplaced, 0, "after the ledger"});
    return points;
  }

  // Rotates the archive of dir with script, under the umask that cron
  // and logrotate commonly leave; returns its exit status.
  int rotate(const TempDir& dir, const std::string& script) const {
    dir.write("rotate.sh", script);
    const std::string command = "umask 022; PATH='" + tools_.path() +
                                "':\"$PATH\" sh '" + dir.file("rotate.sh") +
                                "' 2>/dev/null";
    const int status = std::system(command.c_str());
    fs::remove(dir.file("rotate.sh"));
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  void SetUp() override {
    // Every rotation is on a day of its own, so that each rotated archive
    // gets a name of its own.
    const std::string day = tools_.file("day");
    tools_.write("date", "#!/bin/sh\nday=$(($(cat '" + day +
                             "' 2>/dev/null || echo 0) + 1))\n"
                             "echo \"$day\" >'" +
                             day + "'\nprintf '2026%04d\\n' \"$day\"\n");
    fs::permissions(tools_.file("date"), fs::perms::owner_all);
  }

  TempDir tools_;
};

// With the example's lock and check, a rotation right after the kill
// waits; once a run has repaired the archive, each method keeps every
// message in exactly one whole record across the archives, through
// rotations and runs that follow, and every archive stays private.
TEST_P(KilledRunThenRotation, TheExampleRotationKeepsEveryMessageOnce) {
  const auto& [method, start] = GetParam();
  for (const KillPoint& point : killPoints(start)) {
    const std::string label = labelOf(point);
    TempDir dir;
    prepare(dir, start);
    const std::string script = exampleRotation(dir.path(), method.commands);
    ASSERT_NE(script, "") << "no rename in " << ARKLET_LOGROTATE_EXAMPLE;
    ASSERT_EQ(runKilledAt(dir.path(), point), 128 + SIGKILL) << label;

    const bool journal = dir.exists("NETMAIL.MSG.undo");
    const auto killed = archivesIn(dir.path());
    EXPECT_EQ(rotate(dir, script), journal ? 1 : 0) << label;
    if (journal) {
      EXPECT_TRUE(archivesIn(dir.path()) == killed) << label;
    }
    EXPECT_EQ(waitFor(startArklet(dir.path())), 0) << label;
    EXPECT_EQ(rotate(dir, script), 0) << label;
    writeNumberedMessages(dir, kKilled + 1, kKilled + kLater);
    EXPECT_EQ(waitFor(startArklet(dir.path())), 0) << label;
    EXPECT_EQ(rotate(dir, script), 0) << label;
    EXPECT_EQ(waitFor(startArklet(dir.path())), 0) << label;
    EXPECT_FALSE(dir.exists("NETMAIL.MSG.undo")) << label;

    std::map<int, int> records;
    for (const auto& [name, bytes] : archivesIn(dir.path())) {
      // Netmail is private: the rotation shares no archive it makes.
      const fs::perms shared = fs::perms::group_all | fs::perms::others_all;
      EXPECT_EQ(unsigned(fs::status(dir.file(name)).permissions() & shared), 0U)
          << label << ": " << name;
      const ArchiveCheck check = checkRecords(bytes);
      EXPECT_EQ(check.tornRecords, 0) << label << ": " << name;
      EXPECT_FALSE(check.strayBytes) << label << ": " << name;
      for (int n = 1; n <= kKilled + kLater; ++n) {
        records[n] += check.records(n);
      }
    }
    for (int n = 1; n <= kKilled + kLater; ++n) {
      EXPECT_EQ(records[n], 1) << label << ": message " << n;
    }
    if (HasFailure()) return;
  }
}

// Without the lock and the check, a rotation right after the kill takes
// the records that the journal had not noted whole out of the next run's
// reach, which then archives their messages again. That run's repair
// still leaves every rotated archive as the rotation left it, and the
// archive it finds in the old one's place with whole records only; no
// message is lost.
TEST_P(KilledRunThenRotation, TheRepairTouchesNoArchiveButTheOneInPlace) {
  const auto& [method, start] = GetParam();
  for (const KillPoint& point : killPoints(start)) {
    const std::string label = labelOf(point);
    TempDir dir;
    prepare(dir, start);
    ASSERT_EQ(runKilledAt(dir.path(), point), 128 + SIGKILL) << label;
    EXPECT_EQ(rotate(dir, bareRotation(dir.path(), method.commands)), 0)
        << label;
    std::map<std::string, std::string> rotated = archivesIn(dir.path());
    rotated.erase("NETMAIL.MSG");
    EXPECT_EQ(waitFor(startArklet(dir.path())), 0) << label;
    EXPECT_FALSE(dir.exists("NETMAIL.MSG.undo")) << label;

    std::map<std::string, std::string> now = archivesIn(dir.path());
    const ArchiveCheck current = checkRecords(now["NETMAIL.MSG"]);
    EXPECT_EQ(current.tornRecords, 0) << label;
    EXPECT_FALSE(current.strayBytes) << label;
    now.erase("NETMAIL.MSG");
    EXPECT_TRUE(now == rotated) << label;
    for (int n = 1; n <= kKilled; ++n) {
      int records = current.records(n);
      for (const auto& [name, bytes] : rotated) {
        records += checkRecords(bytes).records(n);
      }
      EXPECT_GE(records, 1) << label << ": message " << n;
    }
    if (HasFailure()) return;
  }
}

// Returns the letters and digits of text, as a test's name takes them.
std::string nameOf(std::string_view text) {
  std::string name;
  for (const char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c)) != 0) name += c;
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(
    MethodsAndStarts, KilledRunThenRotation,
    ::testing::Combine(::testing::ValuesIn(kMethods),
                       ::testing::ValuesIn(kStarts)),
    [](const ::testing::TestParamInfo<std::tuple<Method, Start>>& info) {
      return nameOf(std::get<0>(info.param).name) + "_" +
             nameOf(std::get<1>(info.param).name);
    });

}  // namespace
}  // namespace arklet::testing
