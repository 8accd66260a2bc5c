#pragma once

#include <string>
#include <string_view>

#include "sealedexec/key.h"

namespace sealedexec {

/// Decoded bytes before the box: the nonce.
inline constexpr size_t kNonceBytes = crypto_secretbox_NONCEBYTES;
/// The shortest sealed value once decoded: the nonce and the authenticator of an empty value.
inline constexpr size_t kMinSealedBytes = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;

/// A plain value and whether it could be opened.
struct Opened {
  std::string value;
  bool ok = false;
};

/// Opens one sealed value text: base64 of nonce, authenticator and ciphertext. Any failure (bad
/// base64, fewer than kMinSealedBytes, an authenticator that does not verify) gives an empty value
/// and false, without telling the causes apart. Writes nothing; keeps no state; the decoded bytes
/// are wiped before it returns.
Opened Decrypt(std::string_view encrypted, const Key& key);

}  // namespace sealedexec
