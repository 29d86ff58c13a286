/*
 * Runs PosixHost and its helpers against the real system, mostly on files in a TempDir, and checks
 * the outcome by a second route such as stat, lstat or the TempDir's own read. A host remembers
 * the directories it has looked up, so several tests change the disk behind a live host and depend
 * on the exact order of calls. Failures are caught as RunFailure and compared by number or by the
 * whole diagnostic, so rewording a remedy can break a test here. Tests that need root or distinct
 * users skip themselves when they cannot mean anything.
 */
#include "host/posix_host.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "host/posix_support.h"
#include "host/run_failure.h"
#include "support/failure.h"
#include "support/file_outcome.h"
#include "support/temp_dir.h"

namespace arklet {
namespace {

using testing::failureNumber;
using testing::Outcome;
using testing::outcomeOf;
using testing::TempDir;

// The user a mailer runs as, who owns the files a root run must not trust.
constexpr uid_t kMailer = 65534;

// A failure's remedy names users as the user database file does, and a
// user it does not hold by number.
TEST(PosixHost, UsersAreNamedAsTheUserDatabaseFileNamesThem) {
  EXPECT_EQ(userName(0), "root");
  // Above 2,147,483,647 but within an unsigned 32-bit uid_t: a number that passed through a signed
  // int would come out negative and fail here.
  constexpr uid_t kNoSuchUser = 4'000'000'007;
  EXPECT_EQ(userName(kNoSuchUser), "4000000007");
  // Every user the file holds, as the C library reads that file; the first
  // line of a number names it.
  FILE* users = std::fopen("/etc/passwd", "re");
  ASSERT_NE(users, nullptr);
  std::map<uid_t, std::string> named;
  for (const passwd* entry = ::fgetpwent(users); entry != nullptr;
       entry = ::fgetpwent(users)) {
    // fgetpwent reuses its storage, so the name is copied before the next call. emplace leaves an
    // existing key alone: of two lines with number 0 the first stays, just as userName returns at
    // its first match.
    named.emplace(entry->pw_uid, entry->pw_name);
  }
  std::fclose(users);
  // With no entries the loop below would check nothing and still pass.
  EXPECT_FALSE(named.empty());
  for (const auto& [uid, name] : named) EXPECT_EQ(userName(uid), name);
}

TEST(PosixHost, ANameWithoutADirectoryIsInTheCurrentOne) {
  TempDir dir;
  // The two files share a name but not a length: 4 letters with CR and LF make 6 bytes, 5 letters
  // make 7. The sizes below therefore tell which one was found.
  dir.write("NAME", "text\r\n");
  dir.write("sub/NAME", "other\r\n");
  testing::InDirectory inDir(dir.path());
  PosixHost host;
  EXPECT_EQ(outcomeOf([&] { return host.openForReading("NAME"); }),
            (Outcome{"text\r\n", 0}));
  EXPECT_EQ(outcomeOf([&] { return host.openForReading("sub/NAME"); }),
            (Outcome{"other\r\n", 0}));
  const std::optional<FileStatus> here = host.namedStatus("NAME");
  const std::optional<FileStatus> below = host.namedStatus("sub/NAME");
  ASSERT_TRUE(here && below);
  EXPECT_EQ(here->size, 6u);
  EXPECT_EQ(below->size, 7u);
  EXPECT_FALSE(host.namedStatus("sub/missing"));
}

// A run whose current directory or netmail directory is removed under it
// says which one is gone, not only that a file is missing.
TEST(PosixHost, AFileCreatedInARemovedDirectorySaysTheDirectoryIsGone) {
  TempDir dir;
  dir.mkdir("cwd");
  dir.mkdir("cwd/netmail");
  testing::InDirectory inDir(dir.file("cwd"));
  PosixHost host;
  // The host sees the directory while it still exists, so the removal below is one that happens
  // during the run, not a path that was wrong from the start.
  host.directoryStatus("netmail/");
  ASSERT_EQ(::rmdir(dir.file("cwd/netmail").c_str()), 0);
  // Number 0 and empty texts match no expected failure, so a call that throws nothing fails the
  // comparison after it.
  RunFailure failure(0, "", "", "");
  try {
    host.openOrCreate("netmail/MSGDUPE.AKL");
  } catch (const RunFailure& caught) {
    failure = caught;
  }
  EXPECT_EQ(failure.diagnostic(),
            "arklet: netmail/MSGDUPE.AKL: cannot create: No such file or "
            "directory; its directory is gone: check the path given on the "
            "command line");
  // rmdir takes only an empty directory, so netmail had to go first. The process still stands in
  // cwd, which now has no name.
  ASSERT_EQ(::rmdir(dir.file("cwd").c_str()), 0);
  // failure still holds the netmail case here. If this call threw nothing, the diagnostic check
  // would notice, because the two texts differ.
  try {
    host.openOrCreate("EXCLUDE.AKL");
  } catch (const RunFailure& caught) {
    failure = caught;
  }
  EXPECT_EQ(failure.number(), error::kPathNotFound);
  EXPECT_EQ(failure.diagnostic(),
            "arklet: EXCLUDE.AKL: cannot create: No such file or directory; "
            "the current directory was removed: run arklet in one that "
            "exists");
}

TEST(PosixHost, CreatedFilesNeverGoThroughALinkPlantedAtTheirName) {
  TempDir dir;
  dir.write("target", "keep");
  ASSERT_EQ(::symlink("target", dir.file("NEW").c_str()), 0);
  PosixHost host;
  // The link's target is relative to the link's own directory, so writing through it would
  // overwrite "keep". createAnew has to put a new file in the link's place instead.
  std::unique_ptr<File> file = host.createAnew(dir.file("NEW"));
  file->writeAt(0, "mine");
  EXPECT_EQ(dir.read("target"), "keep");
  EXPECT_EQ(dir.read("NEW"), "mine");
  struct stat st {};
  // lstat looks at the name itself. stat would follow a surviving link and report its target as a
  // regular file, hiding the mistake.
  ASSERT_EQ(::lstat(dir.file("NEW").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// Every file the program makes may hold private netmail: it is its owner's
// alone even where the umask would let everyone in, and a file that is
// there keeps its mode.
TEST(PosixHost, CreatedFilesAreTheOwnersAloneWhateverTheUmask) {
  struct Row {
    const char* name;
    std::unique_ptr<File> (PosixHost::*open)(const std::string&);
  };
  const Row rows[] = {
      {"openOrCreate", &PosixHost::openOrCreate},
      {"openForWriting", &PosixHost::openForWriting},
      {"createAnew", &PosixHost::createAnew},
  };
  // A mask of 0 takes nothing away, so the mode seen is the host's own doing. Under a mask of 077
  // a careless request for 0666 would also end as 0600 and pass.
  const mode_t before = ::umask(0);
  for (const Row& row : rows) {
    TempDir dir;
    PosixHost host;
    ASSERT_TRUE((host.*row.open)(dir.file("NEW"))) << row.name;
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("NEW").c_str(), &st), 0) << row.name;
    EXPECT_EQ(st.st_mode & 07777, 0600u) << row.name;
    // createAnew makes a new file whatever stands at the name, so it has no earlier mode to keep.
    if (row.open == &PosixHost::createAnew) continue;
    dir.write("OLD", "there before");
    // Set outright, since the mode a new file gets depends on the umask. 0664 differs from the
    // 0600 of created files, so a host that reset the mode would show.
    ASSERT_EQ(::chmod(dir.file("OLD").c_str(), 0664), 0);
    ASSERT_TRUE((host.*row.open)(dir.file("OLD"))) << row.name;
    ASSERT_EQ(::stat(dir.file("OLD").c_str(), &st), 0) << row.name;
    EXPECT_EQ(st.st_mode & 07777, 0664u) << row.name;
  }
  ::umask(before);
}

TEST(PosixHost, PermissionsGoOnTheOpenFileWithoutSetIdBits) {
  TempDir dir;
  PosixHost host;
  std::unique_ptr<File> file = host.createAnew(dir.file("NEW"));
  // Whatever now stands at the name is not touched.
  ASSERT_EQ(::rename(dir.file("NEW").c_str(), dir.file("MOVED").c_str()), 0);
  dir.write("NEW", "another file");
  ASSERT_EQ(::chmod(dir.file("NEW").c_str(), 0600), 0);
  // 07755 is 0755 with the set-user-ID, set-group-ID and sticky bits; only 0755 may arrive. Owner
  // and group are the process's own, so the call needs no root.
  ASSERT_TRUE(file->takePermissionsOf(
      {.mode = 07755, .owner = ::geteuid(), .group = ::getegid()}));
  struct stat st {};
  // The open file is now called MOVED. A change made by name would have reached NEW, which must
  // still be 0600.
  ASSERT_EQ(::stat(dir.file("MOVED").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  ASSERT_EQ(::stat(dir.file("NEW").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST(PosixHost, AFileRootCreatesTakesItsDirectorysOwnerAndGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "handing a file over needs root";
  struct Row {
    const char* name;
    uid_t owner;  // of the directory, and its group
    mode_t mode;
    uid_t created;  // the owner, and group, of each file created there
  };
  // The first two rows differ in mode, not in owner: a sticky directory, shared by many users as
  // /tmp is, does not pass its owner on, so the file stays root's.
  const Row rows[] = {
      {"the mailer's", kMailer, 0755, kMailer},
      {"the mailer's, sticky", kMailer, 01777, 0},
      {"root's", 0, 0755, 0},
  };
  struct Way {
    const char* name;
    std::unique_ptr<File> (PosixHost::*create)(const std::string&);
    bool opensAFileThatIsThere;  // else makes it anew
  };
  const Way ways[] = {
      {"openOrCreate", &PosixHost::openOrCreate, true},
      {"openForWriting", &PosixHost::openForWriting, true},
      {"createAnew", &PosixHost::createAnew, false},
  };
  for (const Row& row : rows) {
    TempDir dir;
    dir.mkdir("area");
    ASSERT_EQ(::chown(dir.file("area").c_str(), row.owner, row.owner), 0);
    ASSERT_EQ(::chmod(dir.file("area").c_str(), row.mode), 0);
    // A file that is there already keeps its owner.
    dir.write("area/OLD", "old");
    PosixHost host;
    for (const Way& way : ways) {
      const std::string label = std::string(row.name) + ", " + way.name;
      const std::unique_ptr<File> file =
          (host.*way.create)(dir.file("area/NEW"));
      const FileStatus status = file->status();
      EXPECT_EQ(status.owner, row.created) << label;
      EXPECT_EQ(status.group, row.created) << label;
      EXPECT_EQ(status.size, 0u) << label;
      // Frees the name, so that the next way creates a file too instead of finding this one.
      ASSERT_EQ(::unlink(dir.file("area/NEW").c_str()), 0) << label;
      if (way.opensAFileThatIsThere) {
        // The test wrote OLD as root, so its owner is 0 even in the mailer's directory. A host
        // that handed over files it merely opened would give 65534 here.
        EXPECT_EQ((host.*way.create)(dir.file("area/OLD"))->status().owner, 0u)
            << label;
      }
    }
  }
}

TEST(PosixHost, NotesAreBelievedFromThisUserRootOrTheDirectorysOwner) {
  const uid_t self = ::geteuid();
  constexpr uid_t kOther = 65533;
  // Run as either of these users, a row that expects disbelief would describe the user's own file,
  // which is believed.
  if (self == kMailer || self == kOther) GTEST_SKIP() << "needs other users";
  struct Row {
    const char* name;
    uid_t file;
    uid_t directory;
    uint32_t directoryMode;
    bool believed;
  };
  // The first two rows show that a sticky directory of another user does not matter for own and
  // root's files. The third and fourth differ only in the sticky bit, which alone ends belief in
  // the directory's owner.
  const Row rows[] = {
      {"own", self, kMailer, 01777, true},
      {"root's", 0, kMailer, 01777, true},
      {"the directory owner's", kMailer, kMailer, 0755, true},
      {"the directory owner's, sticky", kMailer, kMailer, 01755, false},
      {"another user's", kOther, kMailer, 0755, false},
  };
  PosixHost host;
  for (const Row& row : rows) {
    // The statuses are made up and no file is touched, so the rows need no chown and no root.
    EXPECT_EQ(
        host.trustsOwnerOf({.owner = row.file},
                           {.mode = row.directoryMode, .owner = row.directory}),
        row.believed)
        << row.name;
  }
}

TEST(PosixHost, ADirectoryIsLookedUpOnceARun) {
  TempDir dir;
  dir.write("area/1.MSG", "first");
  PosixHost host;
  const NameList names = host.listFiles(dir.file("area/"));
  ASSERT_EQ(names.size(), 1);
  EXPECT_EQ(names[0], "1.MSG");
  // Renamed and replaced mid-run: the run stays with the directory it
  // began with.
  ASSERT_EQ(::rename(dir.file("area").c_str(), dir.file("old").c_str()), 0);
  dir.write("area/1.MSG", "planted");
  std::unique_ptr<File> file = host.openForReading(dir.file("area/1.MSG"));
  ASSERT_TRUE(file);
  // 16 bytes hold either text whole, "first" with 5 or "planted" with 7, so a wrong file shows
  // itself in full.
  std::string bytes(16, '\0');
  bytes.resize(file->readAt(0, bytes.data(), bytes.size()));
  EXPECT_EQ(bytes, "first");
}

TEST(PosixHost, OneReadingOfADirectoryServesTheSetUpAndTheScan) {
  TempDir dir;
  dir.write("area/1.MSG", "first");
  dir.write("area/msgdupe.akl", "");
  const std::string area = dir.file("area/");
  PosixHost host;
  const auto sortedListing = [&] {
    const NameList listed = host.listFiles(area);
    std::vector<std::string> names;
    for (size_t i = 0; i < listed.size(); ++i) names.emplace_back(listed[i]);
    // The order of a listing is not promised. Sorting by bytes puts digits before capitals and
    // capitals before small letters, hence Exclude.akl ahead of msgdupe.akl.
    std::sort(names.begin(), names.end());
    return names;
  };
  EXPECT_EQ(host.resolveName(area, "MSGDUPE.AKL"), "msgdupe.akl");
  // Names that come after the first reading wait for the next run.
  dir.write("area/2.MSG", "second");
  dir.write("area/Exclude.akl", "");
  // Exclude.akl is on disk by now, but the reading made for MSGDUPE.AKL lacks it. A name without a
  // match comes back as it was asked for.
  EXPECT_EQ(host.resolveName(area, "EXCLUDE.AKL"), "EXCLUDE.AKL");
  EXPECT_EQ(sortedListing(),
            (std::vector<std::string>{"1.MSG", "msgdupe.akl"}));
  // After the scan, a name is resolved from a reading of its own.
  EXPECT_EQ(host.resolveName(area, "EXCLUDE.AKL"), "Exclude.akl");
  EXPECT_EQ(sortedListing(),
            (std::vector<std::string>{"1.MSG", "2.MSG", "Exclude.akl",
                                      "msgdupe.akl"}));
}

TEST(PosixHost, FilesOpenAtOnceAndOneAfterAnotherEachStayTheirOwn) {
  TempDir dir;
  // Each file holds its own name, so one byte tells which file was really read.
  for (const char* name : {"A", "B", "C", "D"}) dir.write(name, name);
  PosixHost host;
  auto bytesOf = [](File& file) {
    std::string bytes(4, '\0');
    bytes.resize(file.readAt(0, bytes.data(), bytes.size()));
    return file.path() + "=" + bytes;
  };
  std::unique_ptr<File> a = host.openForReading(dir.file("A"));
  std::unique_ptr<File> b = host.openForReading(dir.file("B"));
  ASSERT_TRUE(a && b);
  a.reset();
  // Opened where A's file was closed, while B is still open.
  std::unique_ptr<File> c = host.openForReading(dir.file("C"));
  std::unique_ptr<File> d = host.openOrCreate(dir.file("D"));
  ASSERT_TRUE(c && d);
  EXPECT_EQ(bytesOf(*b), dir.file("B") + "=B");
  EXPECT_EQ(bytesOf(*c), dir.file("C") + "=C");
  EXPECT_EQ(bytesOf(*d), dir.file("D") + "=D");
  b.reset();
  c.reset();
  // Offset 1 is the end of the one-byte file, so "D" grows to "Dd". Closing b and c first shows
  // that d does not depend on them.
  d->writeAt(1, "d");
  d.reset();
  EXPECT_EQ(dir.read("D"), "Dd");
}

TEST(PosixHost, DeletesAFileUnlessItIsReadOnly) {
  TempDir dir;
  PosixHost host;
  const std::string path = dir.file("TEXT");
  dir.write("TEXT", "x");
  std::unique_ptr<File> file = host.openOrCreate(path);
  host.deleteFile(path, *file);
  EXPECT_FALSE(dir.exists("TEXT"));

  dir.write("TEXT", "x");
  // POSIX lets a file be unlinked by whoever may write in its directory, whatever the file's mode.
  // The refusal must therefore come from the host itself.
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  file = host.openOrCreate(path);
  EXPECT_EQ(failureNumber([&] { host.deleteFile(path, *file); }),
            error::kPathFileAccessError);
  EXPECT_TRUE(dir.exists("TEXT"));
}

TEST(PosixHost, ALockHeldByAnotherIsWaitedForAtMostTheGivenTime) {
  TempDir dir;
  TempDir cwd;
  PosixHost first;
  // Two hosts in one process stand for two runs, so the lock must work between hosts, not only
  // between processes. One shared directory is enough for a conflict.
  PosixHost second;
  const auto held = first.lockDirectories({dir.path() + "/", cwd.path() + "/"},
                                          std::chrono::seconds(1));
  const auto started = std::chrono::steady_clock::now();
  RunFailure failure(0, "", "", "");
  try {
    second.lockDirectories({dir.path() + "/"}, std::chrono::milliseconds(200));
  } catch (const RunFailure& caught) {
    failure = caught;
  }
  EXPECT_EQ(failure.number(), error::kPermissionDenied);
  EXPECT_EQ(failure.diagnostic(),
            "arklet: " + dir.path() +
                "/: busy: locked by another program for more than 200 "
                "milliseconds; "
                "another arklet run or another program holds the directory: "
                "run again once it ends, or find it with fuser -v or lsof");
  // Only the lower bound is checked, since an upper one would depend on how busy the machine is.
  EXPECT_GE(std::chrono::steady_clock::now() - started,
            std::chrono::milliseconds(200));
  // A directory named twice, as the netmail directory that is the
  // current directory, is locked once.
  PosixHost third;
  // A directory of its own, because first has locked the other two.
  TempDir other;
  EXPECT_TRUE(third.lockDirectories({other.path() + "/", other.path() + "/"},
                                    std::chrono::seconds(1)));
}

}  // namespace
}  // namespace arklet
