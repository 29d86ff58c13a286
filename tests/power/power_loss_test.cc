// What a power loss at any point of a run may leave on the disk, and what
// the next runs make of it. A run over a small area is recorded through the
// host seam: every creation, write, cut, rename, removal and sync, with the
// bytes. For every prefix of that record (the moment the power goes), the
// states a disk may hold then are built under two models of persistence,
// each written into fresh directories, and two runs follow: the one after
// the reboot and a quiet one. Every message must then be in the archive
// whole, at least once; no record may be torn; and no ledger may name a
// message the archive lacks. Duplicates are counted and shown: a message
// archived a second time is what the run must accept where the disk kept
// its record but not the note that it was whole.
//
// The models:
// - Ordered (ext4, data=ordered, delayed allocation): the changes of names
//   (creation, rename, removal), in both directories together, persist in
//   the order they were made: a prefix of them, which holds every one made
//   before the last sync of a file or a directory, since a sync commits the
//   file system's journal. The data of each file persists on its own: its
//   writes and cuts in their order, a prefix of them that holds every one
//   made before the file's last sync, the last one cut at a page (4096
//   bytes), as block allocation comes with writeback and not with the
//   journal.
// - Weak (each file and each directory on its own): the data of each file
//   as above, the last write cut at any byte (a few sampled: the first,
//   the middle, the last and every page); each directory's changes of names
//   since its last sync persist each one or not, whatever the others do,
//   and a file's sync makes no name durable.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "support/crash_host.h"
#include "support/in_process_run.h"
#include "support/numbered_area.h"
#include "support/temp_dir.h"
#include "testing/stored_message.h"

namespace arklet::testing {
namespace {

using Kind = FileChange::Kind;

constexpr std::string_view kStartLine = "\x03\x03\x03\x03\r\n";
// The netmail directory as the run names it from the current directory.
const std::string kNetmail = "../net";

std::string messageBytes(int number) {
  std::string body = "\x01MSGID: 1:123/" + std::to_string(number) + " 1\r";
  for (int line = 0; line < 3 + number; ++line) {
    body += "Line " + std::to_string(line) + " of message " +
            std::to_string(number) + ".\r";
  }
  body += '\0';
  return numberedMessageBytes(number, body);
}

uint64_t inodeOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_ino;
}

// The files of the two directories: each name's inode and each inode's
// bytes. Names as the run gives them: "NAME" in the current directory,
// "../net/NAME" in the netmail directory.
struct DiskState {
  std::map<std::string, uint64_t> names;
  std::map<uint64_t, std::string> data;
};

std::string realPath(const TempDir& root, const std::string& name) {
  const std::string prefix = kNetmail + "/";
  if (name.rfind(prefix, 0) == 0) return root.file("net/" + name.substr(6));
  return root.file("cur/" + name);
}

DiskState readDisk(const TempDir& root) {
  DiskState disk;
  for (const char* dir : {"cur", "net"}) {
    for (const std::string& entry : entriesOf(root.file(dir))) {
      const std::string name =
          std::string(dir) == "cur" ? entry : kNetmail + "/" + entry;
      const uint64_t inode = inodeOf(realPath(root, name));
      disk.names[name] = inode;
      disk.data[inode] = root.read(std::string(dir) + "/" + entry);
    }
  }
  return disk;
}

// The directory a name lies in, as the host names it.
std::string directoryOf(const std::string& name) {
  const size_t slash = name.rfind('/');
  return slash == std::string::npos ? "" : name.substr(0, slash + 1);
}

bool changesNames(Kind kind) {
  return kind == Kind::Create || kind == Kind::Rename || kind == Kind::Unlink;
}

enum class Model { Ordered, Weak };

// The states a disk may hold after the first `point` changes of log, over
// the disk the run began with.
class CrashStates {
 public:
  CrashStates(const DiskState& start, std::vector<FileChange> log, Model model)
      : start_(start), log_(std::move(log)), model_(model) {
    // A rename moves the inode its source named when it was made.
    std::map<std::string, uint64_t> names = start.names;
    for (FileChange& change : log_) {
      if (change.kind == Kind::Create) names[change.path] = change.inode;
      if (change.kind == Kind::Rename) {
        change.inode = names[change.path];
        names[change.to] = change.inode;
        names.erase(change.path);
      }
      if (change.kind == Kind::Unlink) names.erase(change.path);
    }
  }

  // Calls visit with each state of the disk a power loss after the first
  // `point` changes may leave.
  void forEach(size_t point,
               const std::function<void(const DiskState&)>& visit) const {
    for (const auto& names : nameOptions(point)) {
      std::vector<uint64_t> inodes;
      for (const auto& [name, inode] : names) inodes.push_back(inode);
      std::vector<std::vector<std::string>> options;
      for (const uint64_t inode : inodes) {
        options.push_back(dataOptions(point, inode));
      }
      std::vector<size_t> pick(inodes.size(), 0);
      for (;;) {
        DiskState disk{names, {}};
        for (size_t i = 0; i < inodes.size(); ++i) {
          disk.data[inodes[i]] = options[i][pick[i]];
        }
        visit(disk);
        size_t i = 0;
        while (i < pick.size() && ++pick[i] == options[i].size()) pick[i++] = 0;
        if (i == pick.size()) break;
      }
    }
  }

  size_t size() const { return log_.size(); }
  const std::vector<FileChange>& log() const { return log_; }

 private:
  static void applyName(std::map<std::string, uint64_t>& names,
                        const FileChange& change) {
    if (change.kind == Kind::Create) names[change.path] = change.inode;
    if (change.kind == Kind::Rename) {
      names[change.to] = change.inode;
      names.erase(change.path);
    }
    if (change.kind == Kind::Unlink) names.erase(change.path);
  }

  std::vector<std::map<std::string, uint64_t>> nameOptions(size_t point) const {
    std::vector<size_t> changes;  // of names, before point
    for (size_t i = 0; i < point; ++i) {
      if (changesNames(log_[i].kind)) changes.push_back(i);
    }
    std::vector<std::map<std::string, uint64_t>> options;
    if (model_ == Model::Ordered) {
      size_t committed = 0;
      for (size_t i = 0; i < point; ++i) {
        const Kind kind = log_[i].kind;
        if (kind == Kind::Sync || kind == Kind::SyncDirectory) committed = i;
      }
      std::map<std::string, uint64_t> names = start_.names;
      size_t next = 0;
      while (next < changes.size() && changes[next] < committed) {
        applyName(names, log_[changes[next++]]);
      }
      options.push_back(names);
      for (; next < changes.size(); ++next) {
        applyName(names, log_[changes[next]]);
        options.push_back(names);
      }
      return options;
    }
    // Each directory's changes since its last sync, each kept or not.
    std::map<std::string, size_t> synced;
    for (size_t i = 0; i < point; ++i) {
      if (log_[i].kind == Kind::SyncDirectory) synced[log_[i].path] = i + 1;
    }
    std::vector<size_t> durable;
    std::vector<size_t> open;
    for (const size_t i : changes) {
      const std::string dir = directoryOf(log_[i].path);
      (i < synced[dir] ? durable : open).push_back(i);
    }
    for (size_t mask = 0; mask < (size_t{1} << open.size()); ++mask) {
      std::vector<size_t> kept = durable;
      for (size_t bit = 0; bit < open.size(); ++bit) {
        if ((mask >> bit & 1) != 0) kept.push_back(open[bit]);
      }
      std::sort(kept.begin(), kept.end());
      std::map<std::string, uint64_t> names = start_.names;
      for (const size_t i : kept) applyName(names, log_[i]);
      options.push_back(names);
    }
    return options;
  }

  static void applyData(std::string& data, const FileChange& change,
                        size_t length) {
    if (change.kind == Kind::Truncate) {
      data.resize(size_t(change.offset));
      return;
    }
    const size_t at = size_t(change.offset);
    if (data.size() < at + length) data.resize(at + length, '\0');
    data.replace(at, length, change.bytes.substr(0, length));
  }

  // Where a write of length bytes may be cut.
  std::vector<size_t> cuts(size_t length) const {
    std::set<size_t> at;
    for (size_t page = 4096; page < length; page += 4096) at.insert(page);
    if (model_ == Model::Weak) {
      at.insert(1);
      at.insert(length / 2);
      at.insert(length - 1);
    }
    std::erase_if(at, [length](size_t c) { return c == 0 || c >= length; });
    return {at.begin(), at.end()};
  }

  std::vector<std::string> dataOptions(size_t point, uint64_t inode) const {
    std::string data;
    if (const auto found = start_.data.find(inode); found != start_.data.end())
      data = found->second;
    std::vector<size_t> changes;
    size_t synced = 0;
    for (size_t i = 0; i < point; ++i) {
      const FileChange& change = log_[i];
      if (change.inode != inode) continue;
      if (change.kind == Kind::Write || change.kind == Kind::Truncate) {
        changes.push_back(i);
      }
      if (change.kind == Kind::Sync) synced = changes.size();
    }
    for (size_t i = 0; i < synced; ++i) {
      applyData(data, log_[changes[i]], log_[changes[i]].bytes.size());
    }
    std::vector<std::string> options{data};
    for (size_t i = synced; i < changes.size(); ++i) {
      const FileChange& change = log_[changes[i]];
      if (change.kind == Kind::Write) {
        for (const size_t cut : cuts(change.bytes.size())) {
          std::string part = data;
          applyData(part, change, cut);
          options.push_back(part);
        }
      }
      applyData(data, change, change.bytes.size());
      options.push_back(data);
    }
    return options;
  }

  DiskState start_;
  std::vector<FileChange> log_;
  Model model_;
};

// Writes disk into root's "cur" and "net" and makes host show each file
// and directory under the inode the recorded run knew it by.
void materialise(const DiskState& disk, const TempDir& root,
                 const DiskState& recorded, CrashHost& host) {
  root.mkdir("cur");
  root.mkdir("net");
  host.showInodeAs(inodeOf(root.file("cur")), recorded.names.at("."));
  host.showInodeAs(inodeOf(root.file("net")), recorded.names.at(kNetmail));
  for (const auto& [name, inode] : disk.names) {
    const std::string path = realPath(root, name);
    writeFileBytes(path, disk.data.at(inode));
    host.showInodeAs(inodeOf(path), inode);
  }
}

// The records of an archive, split where each start line begins; the first
// holds what comes before the first start line, if anything does. An
// end-of-text mark that ends the archive is no record.
std::vector<std::string> recordsOf(std::string archive) {
  while (!archive.empty() && archive.back() == '\x1A') archive.pop_back();
  std::vector<std::string> records;
  size_t at = 0;
  while (at < archive.size()) {
    size_t next = archive.find(kStartLine, at + 1);
    if (next == std::string::npos) next = archive.size();
    records.push_back(archive.substr(at, next - at));
    at = next;
  }
  return records;
}

struct Scenario {
  const char* name;
  int firstArchived;  // messages archived by an earlier run: 1 to this - 1
  int last;           // messages the recorded run finds: up to this
  bool batched;       // the report redirected: the records in one batch
  bool marked;        // the archive ends in an end-of-text mark
  int stopAfter;      // messages opened before a stop signal; 0: none
};

void PrintTo(const Scenario& scenario, std::ostream* out) {
  *out << scenario.name;
}

void PrintTo(Model model, std::ostream* out) {
  *out << (model == Model::Ordered ? "ordered" : "weak");
}

struct Outcome {
  size_t states = 0;
  size_t lost = 0;
  size_t torn = 0;
  size_t unfinished = 0;  // runs that did not complete
  size_t duplicates = 0;
  std::map<std::string, size_t> lostBy;  // the states that lost, by cause
  std::vector<std::string> examples;
};

std::string describe(const DiskState& disk) {
  std::string text;
  for (const auto& [name, inode] : disk.names) {
    text += "  " + name + ": " + std::to_string(disk.data.at(inode).size()) +
            " bytes\n";
  }
  return text;
}

// What a state that loses a message holds: keys noted beyond the archive's
// end; no archive where the ledger names records; or else whole records
// that the ledger names and that the next run cut off.
std::string causeOf(const DiskState& disk,
                    const std::map<std::string, int>& messageOfRecord) {
  const auto text = [&disk](const std::string& name) -> std::string {
    const auto found = disk.names.find(name);
    return found == disk.names.end() ? "" : disk.data.at(found->second);
  };
  const std::string archive = text("NETMAIL.MSG");
  const std::string journal = text("NETMAIL.MSG.undo");
  for (size_t at = 0; at < journal.size();) {
    const size_t end = journal.find('\n', at);
    if (end == std::string::npos) break;
    if (journal.compare(at, 2, "K ") == 0 &&
        std::stoull(journal.substr(at + 2)) > archive.size()) {
      return "keys beyond the archive";
    }
    at = end + 1;
  }
  const std::string ledger = text(kNetmail + "/MSGDUPE.AKL");
  for (const auto& [record, n] : messageOfRecord) {
    if (ledger.find(numberedLedgerLine(n)) == std::string::npos) continue;
    if (disk.names.count("NETMAIL.MSG") == 0) return "no archive";
  }
  return "records cut off";
}

class PowerLoss : public ::testing::TestWithParam<std::tuple<Scenario, Model>> {
};

TEST_P(PowerLoss, LosesNoMessageAndTearsNoRecord) {
  const auto& [scenario, model] = GetParam();
  // The recorded run, in a directory pair kept for the whole test: its
  // files keep their inode numbers, which no rebuilt file can then take.
  const TempDir recorded;
  recorded.mkdir("cur");
  for (int n = 1; n <= scenario.last; ++n) {
    recorded.write("net/" + std::to_string(n) + ".MSG", messageBytes(n));
  }
  std::map<std::string, int> messageOfRecord;
  {
    // Every message's record, as a run makes it.
    const TempDir all;
    all.mkdir("cur");
    for (int n = 1; n <= scenario.last; ++n) {
      all.write("net/" + std::to_string(n) + ".MSG", messageBytes(n));
    }
    const InDirectory inCur(all.file("cur"));
    CrashHost host;
    ASSERT_EQ(runInProcess(host, {kNetmail}), 0) << host.errors();
    const std::vector<std::string> records =
        recordsOf(all.read("cur/NETMAIL.MSG"));
    ASSERT_EQ(records.size(), size_t(scenario.last));
    for (int n = 1; n <= scenario.last; ++n)
      messageOfRecord[records[n - 1]] = n;
  }
  DiskState start;
  std::vector<FileChange> log;
  {
    const InDirectory inCur(recorded.file("cur"));
    if (scenario.firstArchived > 1) {
      // An earlier run archived the first messages; the rest came later.
      for (int n = scenario.firstArchived; n <= scenario.last; ++n) {
        ASSERT_EQ(
            ::rename(recorded.file("net/" + std::to_string(n) + ".MSG").c_str(),
                     recorded.file(std::to_string(n) + ".away").c_str()),
            0);
      }
      CrashHost earlier;
      ASSERT_EQ(runInProcess(earlier, {kNetmail}), 0) << earlier.errors();
      if (scenario.marked) {
        recorded.write("cur/NETMAIL.MSG",
                       recorded.read("cur/NETMAIL.MSG") + "\x1A\x1A\x1A");
      }
      for (int n = scenario.firstArchived; n <= scenario.last; ++n) {
        ASSERT_EQ(
            ::rename(
                recorded.file(std::to_string(n) + ".away").c_str(),
                recorded.file("net/" + std::to_string(n) + ".MSG").c_str()),
            0);
      }
    }
    start = readDisk(recorded);
    start.names["."] = inodeOf(recorded.file("cur"));
    start.names[kNetmail] = inodeOf(recorded.file("net"));
    CrashHost host;
    if (scenario.batched) host.redirectOutput();
    host.stopAfter(scenario.stopAfter);
    ASSERT_EQ(runInProcess(host, {kNetmail}),
              scenario.stopAfter > 0 ? 128 + 15 : 0)
        << host.errors();
    log = host.changes();
  }
  size_t flushes = 0;
  for (const FileChange& change : log) {
    if (change.kind == Kind::Sync || change.kind == Kind::SyncDirectory)
      ++flushes;
  }
  DiskState files = start;
  files.names.erase(".");
  files.names.erase(kNetmail);
  const CrashStates states(files, log, model);

  Outcome outcome;
  std::set<std::string> seen;
  for (size_t point = 0; point <= states.size(); ++point) {
    states.forEach(point, [&](const DiskState& disk) {
      std::string key;
      for (const auto& [name, inode] : disk.names) {
        key += name + '\n' + std::to_string(inode) + '\n' +
               std::to_string(std::hash<std::string>{}(disk.data.at(inode))) +
               '\n';
      }
      if (!seen.insert(key).second) return;
      ++outcome.states;
      const TempDir root;
      const std::string cause = causeOf(disk, messageOfRecord);
      CrashHost after;
      materialise(disk, root, start, after);
      const InDirectory inCur(root.file("cur"));
      const int first = runInProcess(after, {kNetmail});
      std::string archive;
      if (root.exists("cur/NETMAIL.MSG"))
        archive = root.read("cur/NETMAIL.MSG");
      const std::string ledger =
          root.exists("net/MSGDUPE.AKL") ? root.read("net/MSGDUPE.AKL") : "";
      std::set<int> archived;
      for (const std::string& record : recordsOf(archive)) {
        const auto found = messageOfRecord.find(record);
        if (found != messageOfRecord.end()) archived.insert(found->second);
      }
      bool lost = false;
      for (int n = 1; n <= scenario.last; ++n) {
        if (archived.count(n) == 0 &&
            ledger.find(numberedLedgerLine(n)) != std::string::npos) {
          lost = true;
        }
      }
      CrashHost quiet;
      const int second = runInProcess(quiet, {kNetmail});
      archive =
          root.exists("cur/NETMAIL.MSG") ? root.read("cur/NETMAIL.MSG") : "";
      std::map<int, int> copies;
      bool torn = false;
      size_t records = 0;
      for (const std::string& record : recordsOf(archive)) {
        const auto found = messageOfRecord.find(record);
        if (found == messageOfRecord.end()) {
          torn = true;
        } else {
          ++copies[found->second];
          ++records;
        }
      }
      for (int n = 1; n <= scenario.last; ++n) lost = lost || copies[n] == 0;
      outcome.duplicates += records - copies.size();
      if (first != 0 || second != 0) ++outcome.unfinished;
      if (lost) {
        ++outcome.lost;
        ++outcome.lostBy[cause];
      }
      if (torn) ++outcome.torn;
      if ((lost || torn || first != 0 || second != 0) &&
          outcome.examples.size() < 4) {
        std::string example = "after change " + std::to_string(point) +
                              (lost ? ", lost" : "") + (torn ? ", torn" : "") +
                              ", exits " + std::to_string(first) + " " +
                              std::to_string(second) + "\n" + describe(disk) +
                              after.errors() + quiet.errors();
        outcome.examples.push_back(example);
      }
    });
  }
  std::printf(
      "%s, %s model: %zu changes, %zu flushes, %zu states, "
      "%zu duplicates\n",
      scenario.name, model == Model::Ordered ? "ordered" : "weak", log.size(),
      flushes, outcome.states, outcome.duplicates);
  for (const auto& [cause, count] : outcome.lostBy) {
    std::printf("  %zu states lose a message: %s\n", count, cause.c_str());
  }
  std::string examples;
  for (const std::string& example : outcome.examples) examples += example;
  EXPECT_EQ(outcome.lost, 0u) << examples;
  EXPECT_EQ(outcome.torn, 0u) << examples;
  EXPECT_EQ(outcome.unfinished, 0u) << examples;
}

const Scenario kScenarios[] = {
    {"a first run", 1, 3, false, false, 0},
    {"a first run in one batch", 1, 3, true, false, 0},
    {"a first run stopped by a signal", 1, 3, false, false, 2},
    {"a run after an earlier one", 3, 5, false, false, 0},
    {"a run over an end-of-text mark", 3, 5, false, true, 0},
};

INSTANTIATE_TEST_SUITE_P(
    Runs, PowerLoss,
    ::testing::Combine(::testing::ValuesIn(kScenarios),
                       ::testing::Values(Model::Ordered, Model::Weak)),
    [](const auto& info) {
      const Scenario& scenario = std::get<0>(info.param);
      std::string name =
          std::string(scenario.firstArchived > 1 ? "LaterRun" : "FirstRun") +
          (scenario.batched ? "OneBatch" : "") +
          (scenario.marked ? "OverAMark" : "") +
          (scenario.stopAfter > 0 ? "Stopped" : "") +
          (std::get<1>(info.param) == Model::Ordered ? "Ordered" : "Weak");
      return name;
    });

}  // namespace
}  // namespace arklet::testing
