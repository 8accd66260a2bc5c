#pragma once

#include <sodium.h>

#include <array>

namespace sealedexec {

/// The 32 bytes that seal and open every value of a deployment.
using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

}  // namespace sealedexec
