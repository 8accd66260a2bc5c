#include "sealedexec/seal.h"

#include "sealedexec/base64.h"
#include "sealedexec/decrypt.h"
#include "sealedexec/wipe.h"

namespace sealedexec {

std::string Seal(std::string_view plain, const Key& key) {
  if (sodium_init() < 0) return {};
  std::string sealed(kMinSealedBytes + plain.size(), '\0');
  auto* nonce = reinterpret_cast<unsigned char*>(sealed.data());
  // Random nonces of this length do not repeat in practice, whoever else seals under the key.
  randombytes_buf(nonce, kNonceBytes);
  crypto_secretbox_easy(nonce + kNonceBytes, reinterpret_cast<const unsigned char*>(plain.data()),
                        plain.size(), nonce, key.data());
  std::string text = encodeBase64(sealed);
  wipe(sealed);
  return text;
}

}  // namespace sealedexec
