// What the user can do about each failure a run can end with: the text
// after the "; " of the failure's line on standard error. Every such text
// is made here.
#pragma once

#include <string>
#include <string_view>

namespace arklet::remedy {

// For a file or directory that the running user may not use as asked.
// user: the running user's name; owner: the name of the owner of the file
// (or directory) concerned; directory: the directory as the user knows it.
std::string mayNotRead(const std::string& user, const std::string& owner);
std::string mayNotWrite(const std::string& user, const std::string& owner);
std::string mayNotWriteIn(const std::string& user, const std::string& directory,
                          const std::string& owner);
std::string mayNotSearch(const std::string& user);
std::string notPermitted();
std::string quotaUsedUp(const std::string& user);

// For the system's other refusals and shortages.
std::string readOnlyFile();
std::string readOnlyFileSystem();
std::string inUse();
std::string busyDirectory();
std::string diskFull();
std::string fileSizeLimit();
std::string tooManyFilesOfTheRun();
std::string tooManyFilesOfTheSystem();
std::string deviceFailed();
std::string readerGone();
std::string nameTooLong();
std::string linkLoop();
// Also as a text that needs no memory, for a run that cannot even begin.
inline constexpr std::string_view kOutOfMemory =
    "free memory, or raise the memory limit arklet runs under (ulimit -v)";
std::string outOfMemory();

// For a directory that is not there.
std::string netmailDirectoryMissing();
std::string currentDirectoryGone();
std::string directoryGone();

// For a name of the program's own files that holds something else.
std::string anotherUsersLink();
std::string danglingLink();
std::string hardLink();
std::string notRegular();
std::string isDirectory();
std::string anotherUsersJournal();

// For a ledger or an exclude list beyond the read cap.
std::string ledgerTooLarge();
std::string excludeListTooLarge();
std::string journalTooLarge();
std::string ledgerFull();

}  // namespace arklet::remedy
