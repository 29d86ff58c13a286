#include "host/errno_map.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/damaged_message.h"
#include "host/posix_support.h"
#include "host/remedy.h"
#include "host/run_failure.h"

namespace arklet {

int16_t errorNumberFor(int err, FileOperation operation) {
  switch (err) {
    case ENOENT:
      // A file that is read or deleted is the thing missing; a file that is
      // created can only miss its directory.
      return operation == FileOperation::Write ? error::kPathNotFound
                                               : error::kFileNotFound;
    case ENOTDIR:
      return error::kPathNotFound;
    case EISDIR:
      return error::kPathFileAccessError;
    case EACCES:
    case EPERM:
    case EROFS:
    case EBUSY:
    case ETXTBSY:
      return error::kPermissionDenied;
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
      return error::kDiskFull;
    case EIO:
      return error::kDeviceIoError;
    case EMFILE:
    case ENFILE:
      return error::kTooManyFiles;
    case ENAMETOOLONG:
    case EILSEQ:
    case ELOOP:
      return error::kBadFileName;
    case EINVAL:
      return operation == FileOperation::Transfer ? error::kDeviceIoError
                                                  : error::kBadFileName;
    case ENOMEM:
      return error::kOutOfMemory;
    default:
      return error::kDeviceIoError;
  }
}

namespace {

// Who may not do what to path, and who could: the user running the
// program, and the owner of the file or of the directory the refusal was
// about.
std::string accessRemedy(FileOperation operation, const std::string& path) {
  const std::string user = userName(::geteuid());
  struct stat st {};
  bool missing = false;
  if (operation != FileOperation::Delete && !path.empty()) {
    if (::lstat(path.c_str(), &st) == 0) {
      const std::string owner = userName(st.st_uid);
      return operation == FileOperation::Read
                 ? remedy::mayNotRead(user, owner)
                 : remedy::mayNotWrite(user, owner);
    }
    missing = errno == ENOENT;
  }
  // Creating, deleting or replacing a file writes its directory.
  if (operation == FileOperation::Delete ||
      (operation == FileOperation::Write && missing)) {
    const std::string_view dir = splitPath(path).dir;
    const std::string where = dir.empty() ? "." : std::string(dir);
    if (::stat(where.c_str(), &st) == 0) {
      return remedy::mayNotWriteIn(user, shownDirectory(dir),
                                   userName(st.st_uid));
    }
  }
  return remedy::mayNotSearch(user);
}

// What a missing path comes to: a directory of it gone, the current one
// included, or nothing when only the file itself is missing.
std::string missingRemedy(const std::string& path) {
  const std::string_view dir = splitPath(path).dir;
  const std::string where = dir.empty() ? "." : std::string(dir);
  struct stat st {};
  if (::stat(where.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
      st.st_nlink > 0) {
    return {};
  }
  return dir.empty() ? remedy::currentDirectoryGone() : remedy::directoryGone();
}

}  // namespace

std::string remedyForSystemError(int err, FileOperation operation,
                                 const std::string& path) {
  switch (err) {
    case EACCES:
      return accessRemedy(operation, path);
    case EPERM:
      return remedy::notPermitted();
    case EROFS:
      return remedy::readOnlyFileSystem();
    case EBUSY:
    case ETXTBSY:
      return remedy::inUse();
    case ENOSPC:
      return remedy::diskFull();
    case EDQUOT:
      return remedy::quotaUsedUp(userName(::geteuid()));
    case EFBIG:
      return remedy::fileSizeLimit();
    case EMFILE:
      return remedy::tooManyFilesOfTheRun();
    case ENFILE:
      return remedy::tooManyFilesOfTheSystem();
    case EIO:
      return remedy::deviceFailed();
    case EPIPE:
      return remedy::readerGone();
    case ENAMETOOLONG:
      return remedy::nameTooLong();
    case ELOOP:
      return remedy::linkLoop();
    case ENOMEM:
      return remedy::outOfMemory();
    case ENOENT:
    case ENOTDIR:
      return missingRemedy(path);
    default:
      return {};
  }
}

void throwSystemFailure(int err, FileOperation operation,
                        const std::string& what, const std::string& path) {
  throw RunFailure(errorNumberFor(err, operation), what, path,
                   std::strerror(err),
                   remedyForSystemError(err, operation, path));
}

void throwMessageFailure(int err, FileOperation operation,
                         const std::string& what, const std::string& path) {
  if (err == EACCES || err == EPERM || err == EIO) {
    throw DamagedMessage(errorNumberFor(err, operation), path,
                         std::strerror(err));
  }
  throwSystemFailure(err, operation, what, path);
}

}  // namespace arklet
