// Sealed values: base64 decoding and Decrypt never crash, nothing but a value sealed under the
// key opens, a sealed value reopens to exactly its plain value, and one flipped bit spoils it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "sealedexec/base64.h"
#include "sealedexec/decrypt.h"
#include "sealedexec/seal.h"
#include "sealedexec/sealing_key.h"

namespace {

using sealedexec::Key;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "sealed_value_fuzz: %s\n", what);
  std::abort();
}

/// The key that no input was sealed under: 0, 1, 2, ...
Key fixedKey() {
  Key key{};
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<unsigned char>(i);
  return key;
}

/// FNV-1a, to pick a bit from the input without spending input bytes on it.
uint64_t hashOf(std::string_view bytes) {
  uint64_t h = 14695981039346656037u;
  for (char c : bytes) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211u;
  return h;
}

void checkBase64(std::string_view text) {
  std::optional<std::string> decoded = sealedexec::decodeBase64(text);
  if (decoded) {
    std::optional<std::string> again = sealedexec::decodeBase64(sealedexec::encodeBase64(*decoded));
    if (!again || *again != *decoded) fail("decoded bytes do not survive encoding and decoding");
  }
  std::optional<std::string> back = sealedexec::decodeBase64(sealedexec::encodeBase64(text));
  if (!back || *back != text) fail("encoded bytes do not decode to themselves");
}

void checkNeverOpens(std::string_view text, const Key& key) {
  sealedexec::Opened opened = sealedexec::Decrypt(text, key);
  if (opened.ok) fail("a value not sealed under the key opened");
  if (!opened.value.empty()) fail("a failed open left a value");
}

/// The input's first key-size bytes (zero-padded) are the key, the rest the plain value.
void checkSealed(std::string_view input) {
  Key key{};
  size_t keyBytes = std::min(input.size(), key.size());
  for (size_t i = 0; i < keyBytes; ++i) key[i] = static_cast<unsigned char>(input[i]);
  std::string_view plain = input.substr(keyBytes);

  std::string sealed = sealedexec::Seal(plain, key);
  if (sealed.empty()) fail("sealing failed");
  sealedexec::Opened opened = sealedexec::Decrypt(sealed, key);
  if (!opened.ok || opened.value != plain) fail("a sealed value did not reopen to its plain value");
  if (key != fixedKey()) checkNeverOpens(sealed, fixedKey());

  // The bit is flipped in the decoded bytes: flipping one in the text could touch only the spare
  // low bits of a padded last group, which decoding ignores.
  std::optional<std::string> bytes = sealedexec::decodeBase64(sealed);
  if (!bytes || bytes->size() != sealedexec::kMinSealedBytes + plain.size()) fail("a sealed value is malformed");
  uint64_t bit = hashOf(input) % (bytes->size() * 8);
  (*bytes)[bit / 8] = static_cast<char>((*bytes)[bit / 8] ^ (1 << (bit % 8)));
  checkNeverOpens(sealedexec::encodeBase64(*bytes), key);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  checkBase64(input);
  // As text, and as the bytes of a would-be sealed value, which reaches the authenticator.
  checkNeverOpens(input, fixedKey());
  checkNeverOpens(sealedexec::encodeBase64(input), fixedKey());
  checkSealed(input);
  return 0;
}
