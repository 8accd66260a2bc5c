#pragma once

#include <string>
#include <string_view>

#include "sealedexec/key.h"

namespace sealedexec {

/// Seals `plain` under `key` with a fresh random nonce: the base64 text that Decrypt opens.
/// Empty only when the library cannot be initialised.
std::string Seal(std::string_view plain, const Key& key);

}  // namespace sealedexec
