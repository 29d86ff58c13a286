/*
 * Builds the advice that ends a failure's diagnostic, from fixed text and from names the caller
 * has already looked up. The functions keep no state and touch no files, so they can be called in
 * any order. Each text is a fragment that starts small and has no full stop; "it" means the file
 * or directory named earlier in the diagnostic. Where ownership matters, the text depends on
 * whether user and owner are the same name.
 */
#include "host/remedy.h"

namespace arklet::remedy {

std::string mayNotRead(const std::string& user, const std::string& owner) {
  // An owner can repair the mode without help, so chmod is enough. Anyone else needs another
  // account or a change by the owner or root: user "news" and owner "root" give "run arklet as its
  // owner root, or let news read it".
  if (owner == user) {
    return "user " + user + " may not read it: let " + user +
           " read it (chmod u+r)";
  }
  return "user " + user + " may not read it: run arklet as its owner " + owner +
         ", or let " + user + " read it (chmod, chown)";
}

std::string mayNotWrite(const std::string& user, const std::string& owner) {
  if (owner == user) {
    return "user " + user + " may not write it: let " + user +
           " write it (chmod u+w)";
  }
  return "user " + user + " may not write it: run arklet as its owner " +
         owner + ", or let " + user + " write it (chmod, chown)";
}

// owner is the directory's, not the file's: making or removing a name needs write permission on
// the directory. directory goes in as given, so an empty one would leave a gap; shownDirectory
// turns "" into a full name.
std::string mayNotWriteIn(const std::string& user, const std::string& directory,
                          const std::string& owner) {
  if (owner == user) {
    return "user " + user + " may not write in " + directory + ": let " + user +
           " write there (chmod u+w)";
  }
  return "user " + user + " may not write in " + directory +
         ": run arklet as its owner " + owner + ", or let " + user +
         " write there (chmod, chown)";
}

// Takes no owner, because the system's refusal does not say which directory on the path caused it.
// On a directory, x is the right to search.
std::string mayNotSearch(const std::string& user) {
  return "user " + user +
         " may not search a directory on its path: run arklet as that "
         "directory's owner, or let " +
         user + " search it (chmod +x)";
}

// An immutable attribute stops even root, so changing the user or the mode may not help.
std::string notPermitted() {
  return "the system forbids it: run arklet as the file's owner, or clear "
         "an immutable or append-only attribute (lsattr, chattr)";
}

std::string quotaUsedUp(const std::string& user) {
  return "the disk quota of user " + user +
         " is used up: remove files, or raise the quota";
}

std::string readOnlyFile() { return "make it writable (chmod u+w)"; }

std::string readOnlyFileSystem() {
  return "its file system is mounted read-only: remount it read-write";
}

std::string inUse() {
  return "a program holds it: find it with fuser or lsof, and run again once "
         "it is done";
}

std::string busyDirectory() {
  return "another arklet run or another program holds the directory: run "
         "again once it ends, or find it with fuser -v or lsof";
}

std::string diskFull() {
  return "its file system is full: free space on it (df shows how much is "
         "left)";
}

std::string fileSizeLimit() {
  return "the file reached a size limit: raise the file-size limit arklet "
         "runs under (ulimit -f), or rotate the archive";
}

// This limit belongs to the process; the one in the next function is shared by the whole system,
// so raising ulimit would not help there.
std::string tooManyFilesOfTheRun() {
  return "arklet may open no more files: raise its limit of open files "
         "(ulimit -n)";
}

std::string tooManyFilesOfTheSystem() {
  return "the system may open no more files: end programs that hold many, "
         "or raise fs.file-max";
}

std::string deviceFailed() {
  return "the disk or device failed: check it (dmesg, fsck) before the next "
         "run";
}

std::string readerGone() {
  return "the program reading the report ended first: let it read to the "
         "end";
}

std::string nameTooLong() {
  return "the path is too long for the system: give a shorter one";
}

// The system reports a loop and an overlong chain of links as the same error, so the text names
// both.
std::string linkLoop() {
  return "links on its path lead in a loop or through too many links: give "
         "the path without them";
}

std::string outOfMemory() { return std::string(kOutOfMemory); }

std::string netmailDirectoryMissing() {
  return "check the path given on the command line";
}

std::string currentDirectoryGone() {
  return "the current directory was removed: run arklet in one that exists";
}

std::string directoryGone() {
  return "its directory is gone: check the path given on the command line";
}

std::string anotherUsersLink() {
  return "remove it: arklet follows only links of root and of the user "
         "running it";
}

std::string danglingLink() {
  return "remove the link, or create the file it leads to";
}

// The other names may be in any directory of the same file system, so the user needs a search to
// find them.
std::string hardLink() {
  return "give the file one name: remove its other names (find -samefile "
         "shows them)";
}

std::string notRegular() {
  return "remove it, or put a regular file in its place";
}

std::string isDirectory() {
  return "move the directory away: the name is one of arklet's own files";
}

std::string anotherUsersJournal() {
  return "run arklet as its owner, whose stopped run left it, or remove it "
         "once no run of theirs is going";
}

// The order matters: without a ledger the next run archives whatever is left, so messages already
// archived must go first.
std::string ledgerTooLarge() {
  return "remove archived messages from the netmail directory, then delete "
         "the ledger: the next run archives the messages left once again";
}

std::string excludeListTooLarge() {
  return "shorten it: remove names and comments no longer needed";
}

std::string journalTooLarge() {
  return "no arklet run writes a journal that large: move it aside";
}

// Here the ledger stays, unlike in ledgerTooLarge: removing the messages is enough for the next
// run to shrink it.
std::string ledgerFull() {
  return "remove archived messages from the netmail directory: the next run "
         "drops their keys and goes on";
}

}  // namespace arklet::remedy
