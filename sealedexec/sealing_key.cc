#include "sealedexec/sealing_key.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <optional>
#include <string_view>

#include "process/system_error.h"
#include "process/unique_fd.h"
#include "sealedexec/base64.h"
#include "sealedexec/wipe.h"

#ifndef SEALED_EXEC_DEFAULT_KEY_FILE
#error "SEALED_EXEC_DEFAULT_KEY_FILE must be defined by the build"
#endif

namespace sealedexec {
namespace {

/// A key file is 44 characters and a little white space; anything much larger is not one.
constexpr size_t kKeyFileLimit = 4096;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

process::Error unreadable(const std::string& path, int err) {
  return process::errorf("Unable to read sealing key file %s: %s", {path, process::systemErrorText(err)});
}

process::Error invalid(const std::string& path, std::string_view reason) {
  return process::errorf("Invalid sealing key file %s: %s", {path, reason});
}

/// Reads at most kKeyFileLimit + 1 bytes of `path` into `content`, reserved up front so the
/// secret is never copied by a reallocation.
process::MaybeError readSmallFile(const std::string& path, std::string& content) {
  process::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return unreadable(path, errno);
  content.assign(kKeyFileLimit + 1, '\0');
  size_t done = 0;
  while (done < content.size()) {
    ssize_t n = ::read(fd.get(), content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return unreadable(path, errno);
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  content.resize(done);
  return std::nullopt;
}

struct KeyState {
  Key key{};
  std::optional<process::MaybeError> outcome;  // empty until the file has been read
};

KeyState& keyState() {
  static KeyState state;
  return state;
}

}  // namespace

std::string keyFilePath(const char* variable) {
  if (variable == nullptr || *variable == '\0') return SEALED_EXEC_DEFAULT_KEY_FILE;
  return variable;
}

process::MaybeError readKeyFile(const std::string& path, Key& key) {
  std::string content;
  process::MaybeError err = readSmallFile(path, content);
  std::optional<std::string> decoded;
  if (!err && content.size() > kKeyFileLimit) err = invalid(path, "larger than a key file can be");
  if (!err) decoded = decodeBase64(trimmed(content));
  if (!err && !decoded) err = invalid(path, "not standard padded base64");
  if (!err && decoded->size() != key.size()) {
    err = invalid(path, "holds " + std::to_string(decoded->size()) + " bytes, a key is 32");
  }
  if (!err) std::copy(decoded->begin(), decoded->end(), key.begin());
  wipe(content);
  if (decoded) wipe(*decoded);
  return err;
}

process::Result<const Key*> sealingKey() {
  KeyState& state = keyState();
  if (!state.outcome) state.outcome = readKeyFile(keyFilePath(::getenv(kKeyFileVariable)), state.key);
  if (*state.outcome) return **state.outcome;
  return &state.key;
}

void wipeSealingKey() { sodium_memzero(keyState().key.data(), keyState().key.size()); }

}  // namespace sealedexec
