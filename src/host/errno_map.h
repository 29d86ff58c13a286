// How the system's error codes become the run's error numbers and failures;
// the one place where an errno is interpreted.
#pragma once

#include <cstdint>
#include <string>

namespace arklet {

// What was being attempted when the system refused: one errno means one
// error number for a file to read and another for a file to create.
enum class FileOperation { Read, Write, Delete, Transfer };

// Returns the error number that the system error err stands for in
// operation.
int16_t errorNumberFor(int err, FileOperation operation);

// Returns what the user can do about the system error err met while doing
// operation on path; empty when nothing. For a refused access it looks at
// path, and at its directory, to name the user, the owner and the
// directory concerned.
std::string remedyForSystemError(int err, FileOperation operation,
                                 const std::string& path);

// Throws the RunFailure for the system error err met while doing operation,
// described by what ("cannot open for appending"), on path.
[[noreturn]] void throwSystemFailure(int err, FileOperation operation,
                                     const std::string& what,
                                     const std::string& path);

// Throws for the system error err met while opening or reading the stored
// message at path: a DamagedMessage, which the run passes over, when the
// refusal is the file's own (its permissions, a fault of the medium under
// it); otherwise the RunFailure that throwSystemFailure throws.
[[noreturn]] void throwMessageFailure(int err, FileOperation operation,
                                      const std::string& what,
                                      const std::string& path);

}  // namespace arklet
