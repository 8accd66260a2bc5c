#pragma once

#include <sodium.h>

#include <array>
#include <string>

#include "process/error.h"

namespace sealedexec {

/// The 32 bytes that seal and open every value of a deployment.
using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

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

/// Opens the deployment's key file, keyFilePath(getenv(kKeyFileVariable), runningSetId()), now:
/// a set-ID run needs its privilege for this open only. The key is still read only by the first
/// call of sealingKey, which also reports a failure to open. Later calls do nothing.
void openSealingKeyFile();

/// The deployment's key, read from the key file (opened first, when openSealingKeyFile was not
/// called) on the first call only; every later call gives the same key or the same error. When a
/// set-ID run passed over another file that kKeyFileVariable names, the error ends with
/// " (SEALED_EXEC_KEY_FILE is ignored by a set-group-ID sealed-exec)". Not for concurrent first
/// calls.
process::Result<const Key*> sealingKey();

/// Overwrites the key that sealingKey holds. Later calls of sealingKey give the zeroed key.
void wipeSealingKey();

}  // namespace sealedexec
