#include "sealedexec/decrypt.h"

#include <optional>

#include "sealedexec/base64.h"
#include "sealedexec/wipe.h"

namespace sealedexec {
namespace {

const unsigned char* bytesOf(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

}  // namespace

Opened Decrypt(std::string_view encrypted, const Key& key) {
  // One named result for every way out, so the value is built where the caller keeps it and no
  // copy of it stays behind in this frame.
  Opened opened;
  if (sodium_init() < 0) return opened;
  std::optional<std::string> sealed = decodeBase64(encrypted);
  if (!sealed) return opened;
  const std::string& bytes = *sealed;
  const size_t size = bytes.size();
  if (size >= kMinSealedBytes) {
    opened.value.assign(size - kMinSealedBytes, '\0');
    auto* plain = reinterpret_cast<unsigned char*>(opened.value.data());
    const unsigned char* nonce = bytesOf(bytes);
    const unsigned char* box = nonce + kNonceBytes;
    const unsigned long long boxBytes = size - kNonceBytes;
    // The authenticator is checked, in constant time, before any byte is decrypted.
    opened.ok = crypto_secretbox_open_easy(plain, box, boxBytes, nonce, key.data()) == 0;
    if (!opened.ok) wipe(opened.value);
  }
  wipe(*sealed);
  return opened;
}

}  // namespace sealedexec
