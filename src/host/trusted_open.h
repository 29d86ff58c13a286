// The opening rule of the Host (host/host.h) on a POSIX system: how a name
// is opened relative to a directory descriptor so that only trusted links
// are followed, nothing waits and nothing is created through a link, and
// which files opened that way the program may use.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace arklet {

// What opening a name by the rule came to.
enum class Found {
  Opened,         // the descriptor names the file or directory reached
  Missing,        // no such name
  UntrustedLink,  // a link of another user's on the way
  DanglingLink,   // a trusted link that leads to no such name
  Failed,         // the system refused; err tells why
};

struct Opening {
  int fd = -1;  // owned by the caller when found is Found::Opened
  Found found = Found::Failed;
  int err = 0;
};

// Opens name (no "/") in the directory open at dir with flags (O_RDONLY or
// O_RDWR), following a symbolic link only when root or the user running the
// program owns it, and every link its target leads through by the same
// rule. Never follows more than a few links, never waits for a FIFO's other
// end and never makes the file the controlling terminal. What is opened may
// be of any type: a FIFO opens at once, and requireRegular or the caller's
// own look at it decides whether it is used.
Opening openTrusted(int dir, const char* name, int flags);

// Throws the failure that opening a file of the program's own at path met:
// 75 for a link the rule refuses or for a socket, the system's failure
// (as for a file to write) otherwise. what describes the operation.
// REQUIRES: opening.found is neither Found::Opened nor Found::Missing.
[[noreturn]] void throwOwnFileRefusal(const Opening& opening, const char* what,
                                      const std::string& path);

// The mode of every file the program creates, less what the umask takes
// away: the archive, the ledger and the journal hold private netmail, and
// only their owner opens them to others, on purpose, with chmod.
inline constexpr mode_t kOwnFileMode = 0600;

// Creates name in the directory open at dir where no name stands, empty,
// open for reading and writing, with kOwnFileMode; returns -1 with errno
// set when it cannot (EEXIST when a name appeared meanwhile). A file that
// root creates in a directory of another user's takes that directory's
// owner and group before a byte is written; not in a sticky directory.
int createExclusively(int dir, const char* name) noexcept;

// Returns the status of fd, opened for a file of the program's own at path:
// a regular file with one name. Otherwise closes fd and throws 75 (what
// describes the operation, "cannot open"), or the system's failure.
struct stat requireRegular(int fd, const char* what, const std::string& path);

// Returns whether a stored message st in the directory open at dir is one
// its directory's owner could have put there: it has one name, or its
// owner owns the directory. A second name of another owner's file was made
// by someone who could not have copied it, from a file perhaps only root
// may read.
bool ownsItsNames(int dir, const struct stat& st);

}  // namespace arklet
