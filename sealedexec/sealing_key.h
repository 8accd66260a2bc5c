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

/// The key file to read: `variable` (the value of kKeyFileVariable, null when unset) unless it
/// is unset or empty, else the default chosen when the tools were built.
std::string keyFilePath(const char* variable);

/// Reads the key from `path`: 32 bytes as standard padded base64, surrounding white space
/// ignored. Errors name the file and the reason, never any of its content.
process::MaybeError readKeyFile(const std::string& path, Key& key);

/// The deployment's key, read from keyFilePath(getenv(kKeyFileVariable)) on the first call only;
/// every later call gives the same key or the same error. Not for concurrent first calls.
process::Result<const Key*> sealingKey();

/// Overwrites the key that sealingKey holds. Later calls of sealingKey give the zeroed key.
void wipeSealingKey();

}  // namespace sealedexec
