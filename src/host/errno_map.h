// How the system's error codes become the run's error numbers; the one
// place where errno is interpreted.
#pragma once

#include <cstdint>
#include <string>

namespace arklet {

// What was being attempted when the system refused: the same errno means a
// different error number for a file to read and a file to create.
enum class FileOperation { Read, Write, Delete, Transfer };

// The error number that the system error err stands for in operation.
int16_t errorNumberFor(int err, FileOperation operation);

// What the user can do about the system error err met while doing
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

// The same for a stored message that is opened or read: a DamagedMessage
// when the refusal is the file's own (its permissions, a fault of the medium
// under it), which the run passes over; the RunFailure of the run otherwise.
[[noreturn]] void throwMessageFailure(int err, FileOperation operation,
                                      const std::string& what,
                                      const std::string& path);

}  // namespace arklet
