#pragma once

#include <string>

#include "process/error.h"
#include "process/unique_fd.h"
#include "sealedexec/key.h"

namespace sealedexec {

/// The environment variable that names the key file.
inline constexpr const char* kKeyFileVariable = "SEALED_EXEC_KEY_FILE";

/// The key file the tool was built to read (the build setting SEALED_EXEC_DEFAULT_KEY_FILE). It
/// is compiled into each tool on its own, so that a test copy of a tool can carry another.
extern const char kBuiltInKeyFile[];

/// The key file to read: `variable` (the value of kKeyFileVariable, null when unset) unless it
/// is unset or empty, else kBuiltInKeyFile. A set-ID run (`setId`) reads kBuiltInKeyFile only:
/// its caller chose the environment, and must not point the privilege at a file of its choice.
std::string keyFilePath(const char* variable, bool setId);

/// Reads the key from `path`: 32 bytes as standard padded base64, surrounding white space
/// ignored. A FIFO without a writer is not waited for (it holds 0 bytes). A file whose mode grants
/// anything to others is refused, whatever it holds; group access is allowed. Errors name the file
/// and the reason, never any of its content.
process::MaybeError readKeyFile(const std::string& path, Key& key);

/// The first half of readKeyFile: opens `path` for reading, without waiting for a FIFO's writer.
process::Result<process::UniqueFd> openKeyFile(const std::string& path);

/// The second half of readKeyFile: reads the key from `fd`, the file opened for `path`.
process::MaybeError readKeyFrom(int fd, const std::string& path, Key& key);

}  // namespace sealedexec
