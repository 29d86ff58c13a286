/*
 * Checks the opening rule at two levels: through PosixHost, as messages and lists are opened, and
 * through openTrusted, requireRegular and createExclusively on a directory descriptor. In most
 * tests make builds one kind of name, NAME, in a scratch directory, and a table row says what
 * opening it must come to. The host tests compare Outcome values; the direct ones compare Opened
 * values, failures or errno. Rows that need a file or link of another user run only as root, since
 * giving one away takes that right.
 */
#include "host/trusted_open.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "host/posix_host.h"
#include "host/posix_support.h"
#include "host/run_failure.h"
#include "support/file_outcome.h"
#include "support/temp_dir.h"

namespace arklet {
namespace {

using testing::Outcome;
using testing::outcomeOf;
using testing::TempDir;

// The user a mailer runs as, who owns the links a root run must not follow.
constexpr uid_t kMailer = 65534;

// What a name in a directory can be.
enum class Kind {
  Regular,
  Missing,
  Fifo,
  Socket,
  Directory,
  OwnLink,         // a link of the user running the test to a regular file
  OwnLinkChain,    // own link to own link to a regular file
  MailersLink,     // another user's link to a regular file
  ChainToMailers,  // own link to another user's link
  DanglingLink,    // own link to nothing
  RootsLink,       // root's link to a regular file
  ThroughMailers,  // own link through another user's link to a directory
  LinkLoop,        // own link to itself
  HardLink,        // a regular file with a second name
};

// Returns void because the ASSERT macros leave the function with a bare return. A failed one ends
// make alone, not the test that called it.
void make(const TempDir& dir, Kind kind) {
  const std::string path = dir.file("NAME");
  // Written for each kind, so that links have a file to reach. Its text differs from that of a
  // NAME which is itself a file, so the content read tells whether a link was followed.
  dir.write("target", "target\r\n");
  switch (kind) {
    case Kind::Regular:
      dir.write("NAME", "text\r\n");
      break;
    case Kind::Missing:
      break;
    case Kind::Fifo:
      // Nobody opens the other end, so an open for reading without O_NONBLOCK would wait for good.
      ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0);
      break;
    case Kind::Socket: {
      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      // Strictly less leaves room for the zero byte that ends the path: address{} has zeroed the
      // array, and copy adds none.
      ASSERT_LT(path.size(), sizeof address.sun_path);
      path.copy(address.sun_path, path.size());
      // bind is what makes the name in the directory; closing the descriptor afterwards leaves the
      // name standing.
      ASSERT_EQ(
          ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
      ::close(fd);
      break;
    }
    case Kind::Directory:
      dir.mkdir("NAME");
      break;
    case Kind::OwnLink:
      // The target is relative, so it is looked up from the directory that holds the link, not
      // from the current one.
      ASSERT_EQ(::symlink("target", path.c_str()), 0);
      break;
    case Kind::OwnLinkChain:
      ASSERT_EQ(::symlink("target", dir.file("middle").c_str()), 0);
      ASSERT_EQ(::symlink("middle", path.c_str()), 0);
      break;
    case Kind::MailersLink:
      ASSERT_EQ(::symlink("target", path.c_str()), 0);
      // lchown changes the link itself; chown would follow it and give target away, leaving NAME a
      // trusted link.
      ASSERT_EQ(::lchown(path.c_str(), kMailer, kMailer), 0);
      break;
    case Kind::ChainToMailers:
      ASSERT_EQ(::symlink("target", dir.file("middle").c_str()), 0);
      // Only the inner link changes hands: NAME is followed, and the refusal must come one level
      // down.
      ASSERT_EQ(::lchown(dir.file("middle").c_str(), kMailer, kMailer), 0);
      ASSERT_EQ(::symlink("middle", path.c_str()), 0);
      break;
    case Kind::DanglingLink:
      ASSERT_EQ(::symlink("nowhere", path.c_str()), 0);
      break;
    case Kind::RootsLink:
      ASSERT_EQ(::symlink("target", path.c_str()), 0);
      ASSERT_EQ(::lchown(path.c_str(), 0, 0), 0);
      break;
    case Kind::ThroughMailers:
      dir.write("real/target", "target\r\n");
      ASSERT_EQ(::symlink("real", dir.file("sub").c_str()), 0);
      // The foreign link stands for a directory inside the target, so openTrustedDirectory has to
      // refuse it, not the look at the last name.
      ASSERT_EQ(::lchown(dir.file("sub").c_str(), kMailer, kMailer), 0);
      ASSERT_EQ(::symlink("sub/target", path.c_str()), 0);
      break;
    case Kind::LinkLoop:
      // Each link followed adds one to depth, which starts at 0. Seven are followed; at the
      // eighth, 7 + 1 reaches kMaxLinks (8) and followLink gives ELOOP.
      ASSERT_EQ(::symlink("NAME", path.c_str()), 0);
      break;
    case Kind::HardLink:
      dir.write("NAME", "text\r\n");
      // Raises the link count to 2, which requireRegular refuses and ownsItsNames accepts only
      // when file and directory have the same owner.
      ASSERT_EQ(::link(path.c_str(), dir.file("second").c_str()), 0);
      break;
  }
}

// Puts the same names to both uses. A message that cannot be used counts as none without an error,
// while a list in the same state ends in error 75; only a missing list is created.
TEST(TrustedOpen, OpensOnlyRegularFilesAndOnlyTrustedLinks) {
  if (::geteuid() != 0) GTEST_SKIP() << "links of another user need root";
  struct Row {
    const char* name;
    Kind kind;
    Outcome message;  // openForReading
    Outcome list;     // openOrCreate
  };
  const Outcome none{"(none)", 0};
  const Outcome text{"text\r\n", 0};
  const Outcome target{"target\r\n", 0};
  const Outcome created{"", 0};
  const Outcome refused{"", error::kPathFileAccessError};
  const Row rows[] = {
      {"regular file", Kind::Regular, text, text},
      {"missing", Kind::Missing, none, created},
      {"FIFO", Kind::Fifo, none, refused},
      {"socket", Kind::Socket, none, refused},
      {"directory", Kind::Directory, none, refused},
      {"own link", Kind::OwnLink, target, target},
      {"own links in a chain", Kind::OwnLinkChain, target, target},
      {"another user's link", Kind::MailersLink, none, refused},
      {"own link to another user's", Kind::ChainToMailers, none, refused},
      {"own link to nothing", Kind::DanglingLink, none, refused},
  };
  for (const Row& row : rows) {
    for (const bool list : {false, true}) {
      // A new directory for each use, as openOrCreate leaves a NAME behind where none stood.
      TempDir dir;
      make(dir, row.kind);
      PosixHost host;
      const auto started = std::chrono::steady_clock::now();
      const Outcome outcome = outcomeOf([&] {
        return list ? host.openOrCreate(dir.file("NAME"))
                    : host.openForReading(dir.file("NAME"));
      });
      EXPECT_EQ(outcome, list ? row.list : row.message)
          << row.name << (list ? ", list" : ", message");
      EXPECT_LT(std::chrono::steady_clock::now() - started,
                std::chrono::seconds(5))
          << row.name << ": opening waited";
      // Nothing is ever created through a link.
      EXPECT_FALSE(dir.exists("nowhere")) << row.name;
    }
  }
}

TEST(TrustedOpen, AnOwnLinkLeadsWhereverItsTargetNamesInAnyForm) {
  struct Row {
    std::string target;
    Outcome message;
  };
  const Outcome none{"(none)", 0};
  const Outcome outer{"target\r\n", 0};
  const Outcome inner{"inner\r\n", 0};
  TempDir dir;
  dir.write("target", "target\r\n");
  dir.write("sub/inner", "inner\r\n");
  // The walk skips empty names and ".", so "sub//inner" and "/./" change nothing, and ".." is
  // opened like another directory. An absolute target starts at "/" and meets the rule at each
  // directory of the scratch path. "sub/" leads to a directory, which is no message. The last two
  // rows dangle at different places: at the last name in followLink, and at a directory in
  // openTrustedDirectory.
  const Row rows[] = {
      {"target", outer},
      {"sub/inner", inner},
      {"sub//inner", inner},
      {"./sub/../target", outer},
      {dir.file("sub/inner"), inner},
      {dir.path() + "//sub/./inner", inner},
      {"sub/", none},
      {"sub/missing", none},
      {"missing/inner", none},
  };
  // The rows share one directory, and symlink fails where a name stands, so the link of the row
  // before is removed first. In the first row there is none, and the result of unlink is not
  // looked at.
  for (const Row& row : rows) {
    ::unlink(dir.file("NAME").c_str());
    ASSERT_EQ(::symlink(row.target.c_str(), dir.file("NAME").c_str()), 0);
    PosixHost host;
    EXPECT_EQ(outcomeOf([&] { return host.openForReading(dir.file("NAME")); }),
              row.message)
        << row.target;
  }
}

// What openTrusted came to, and what it opened: the file's first bytes, or
// its type when it is no regular file.
struct Opened {
  Found found = Found::Failed;
  int err = 0;
  std::string content;
  // Compares err as well, so a row also fixes the errno that reaches the caller.
  bool operator==(const Opened&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Opened& opened) {
  // Lets a failed comparison print readable values; found appears as its position in the enum, so
  // an untrusted link shows as 2.
  return out << "{" << int(opened.found) << ", " << opened.err << ", \""
             << opened.content << "\"}";
}

Opened openedAt(int dir, const char* name) {
  const Opening opening = openTrusted(dir, name, O_RDONLY);
  // No descriptor came back in this case, so there is nothing to close.
  if (opening.found != Found::Opened) {
    return {opening.found, opening.err, ""};
  }
  const Descriptor fd(opening.fd);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return {Found::Failed, errno, ""};
  // The type is settled before the read, since pread fails on a FIFO and on a directory.
  if (S_ISFIFO(st.st_mode)) return {Found::Opened, 0, "(FIFO)"};
  if (S_ISDIR(st.st_mode)) return {Found::Opened, 0, "(directory)"};
  std::string bytes(64, '\0');
  const ssize_t n = ::pread(fd.get(), bytes.data(), bytes.size(), 0);
  // Cuts the buffer to what was read, 8 bytes for target; a failed read (-1) gives empty content
  // instead of a huge size.
  bytes.resize(n > 0 ? size_t(n) : 0);
  return {Found::Opened, 0, bytes};
}

// The descriptor of dir, as a run opens its directories.
Descriptor openDirectory(const TempDir& dir) {
  return Descriptor(
      ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// Asks openTrusted without the host, so a FIFO and a directory count as opened here: refusing them
// by type is left to the caller.
TEST(TrustedOpen, FollowsOnlyLinksOfTheUserOrRootAndNeverWaits) {
  const bool root = ::geteuid() == 0;
  struct Row {
    const char* name;
    Kind kind;
    bool needsRoot;  // to make the row's links another user's or root's
    Opened opened;
  };
  const Opened target{Found::Opened, 0, "target\r\n"};
  // err is 0 because the rule refused the link, not a system call.
  const Opened untrusted{Found::UntrustedLink, 0, ""};
  // A dangling link keeps the ENOENT of the missing target: followLink changes only found. A
  // socket is refused by the system itself, with ENXIO.
  const Row rows[] = {
      {"regular file", Kind::Regular, false, {Found::Opened, 0, "text\r\n"}},
      {"missing", Kind::Missing, false, {Found::Missing, ENOENT, ""}},
      {"FIFO", Kind::Fifo, false, {Found::Opened, 0, "(FIFO)"}},
      {"socket", Kind::Socket, false, {Found::Failed, ENXIO, ""}},
      {"directory", Kind::Directory, false, {Found::Opened, 0, "(directory)"}},
      {"own link", Kind::OwnLink, false, target},
      {"own links in a chain", Kind::OwnLinkChain, false, target},
      {"root's link", Kind::RootsLink, true, target},
      {"another user's link", Kind::MailersLink, true, untrusted},
      {"own link to another user's", Kind::ChainToMailers, true, untrusted},
      {"own link through another user's directory link", Kind::ThroughMailers,
       true, untrusted},
      {"own link to nothing",
       Kind::DanglingLink,
       false,
       {Found::DanglingLink, ENOENT, ""}},
      {"own link to itself", Kind::LinkLoop, false, {Found::Failed, ELOOP, ""}},
  };
  for (const Row& row : rows) {
    // Passes over the single row, so that the others still run for an ordinary user.
    if (row.needsRoot && !root) continue;
    TempDir dir;
    make(dir, row.kind);
    const Descriptor at = openDirectory(dir);
    ASSERT_GE(at.get(), 0) << row.name;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(openedAt(at.get(), "NAME"), row.opened) << row.name;
    EXPECT_LT(std::chrono::steady_clock::now() - started,
              std::chrono::seconds(5))
        << row.name << ": opening waited";
  }
}

TEST(TrustedOpen, TheProgramsOwnFilesAreRegularWithOneName) {
  struct Row {
    const char* name;
    Kind kind;
    const char* reason;  // of the failure 75, nullptr for none
  };
  // Each of these opens under openTrusted, as the assertion in the loop demands; only
  // requireRegular tells them apart.
  const Row rows[] = {
      {"regular file", Kind::Regular, nullptr},
      {"FIFO", Kind::Fifo, "not a regular file"},
      {"directory", Kind::Directory, "Is a directory"},
      {"hard link", Kind::HardLink,
       "hard link: the file has more than one name"},
  };
  for (const Row& row : rows) {
    TempDir dir;
    make(dir, row.kind);
    const Descriptor at = openDirectory(dir);
    const Opening opening = openTrusted(at.get(), "NAME", O_RDONLY);
    ASSERT_EQ(opening.found, Found::Opened) << row.name;
    try {
      // Ownership depends on the result: on success the descriptor is still the test's to close,
      // while a throw means requireRegular has closed it already.
      const struct stat st = requireRegular(opening.fd, "cannot open", "NAME");
      ::close(opening.fd);
      EXPECT_EQ(row.reason, nullptr) << row.name;
      EXPECT_TRUE(S_ISREG(st.st_mode)) << row.name;
    } catch (const RunFailure& failure) {
      // Must stop here on an unexpected failure: comparing a std::string with a null reason below
      // would be undefined.
      ASSERT_NE(row.reason, nullptr) << row.name << ": " << failure.what();
      EXPECT_EQ(failure.number(), error::kPathFileAccessError) << row.name;
      EXPECT_EQ(failure.reason(), row.reason) << row.name;
      // The descriptor is closed: another open gets its number again.
      const int next = ::dup(0);
      // dup takes the lowest free number. If 5 was closed, it gives 5 again; if 5 had stayed open,
      // it would give another. This holds only while nothing else opens or closes descriptors in
      // between.
      EXPECT_EQ(next, opening.fd) << row.name;
      ::close(next);
    }
  }
}

// A second name of another user's file may be the way to a file only root
// may read: such a message is passed over, and no file of the program's own
// is used through a second name.
TEST(TrustedOpen, AFileWithTwoNamesIsAMessageOnlyForItsDirectorysOwner) {
  struct Row {
    const char* name;
    bool mailersFile;  // else the directory owner's (the test's user's)
    Outcome message;   // openForReading
  };
  const Row rows[] = {
      {"the directory owner's", false, {"text\r\n", 0}},
      {"another user's", true, {"", error::kPathFileAccessError}},
  };
  for (const Row& row : rows) {
    if (row.mailersFile && ::geteuid() != 0) continue;
    TempDir dir;
    make(dir, Kind::HardLink);
    if (row.mailersFile) {
      // Owner and link count belong to the file, not to a name, so both names now lead to the
      // mailer's file while the directory stays the test user's.
      ASSERT_EQ(::chown(dir.file("NAME").c_str(), kMailer, kMailer), 0);
    }
    PosixHost host;
    EXPECT_EQ(outcomeOf([&] { return host.openForReading(dir.file("NAME")); }),
              row.message)
        << row.name;
    // Refused in both rows: requireRegular looks at the link count alone, whoever owns the file.
    EXPECT_EQ(outcomeOf([&] { return host.openOrCreate(dir.file("NAME")); }),
              (Outcome{"", error::kPathFileAccessError}))
        << row.name;
  }
}

TEST(TrustedOpen, CreatesOnlyWhereNoNameStands) {
  struct Row {
    const char* name;
    Kind kind;
    bool created;
  };
  // O_EXCL takes a link for an existing name even when it leads nowhere, so the last row fails
  // just as the regular file does.
  const Row rows[] = {
      {"missing", Kind::Missing, true},
      {"regular file", Kind::Regular, false},
      {"own link to nothing", Kind::DanglingLink, false},
  };
  for (const Row& row : rows) {
    TempDir dir;
    make(dir, row.kind);
    const Descriptor at = openDirectory(dir);
    const Descriptor fd(createExclusively(at.get(), "NAME"));
    // Saved at once, since later calls may overwrite errno; it has a meaning only when the
    // creation failed.
    const int err = errno;
    EXPECT_EQ(fd.get() >= 0, row.created) << row.name;
    if (!row.created) {
      EXPECT_EQ(err, EEXIST) << row.name;
    }
    // Nothing is ever created through a link.
    EXPECT_FALSE(dir.exists("nowhere")) << row.name;
  }
}

}  // namespace
}  // namespace arklet
