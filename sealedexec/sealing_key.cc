#include "sealedexec/sealing_key.h"

#include <errno.h>
#include <sodium.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>

#include "process/unique_fd.h"
#include "sealedexec/key_file.h"
#include "sealedexec/set_id.h"

namespace sealedexec {
namespace {

/// What a failure to read the key adds when a set-ID run passed over the file that `variable`
/// names: the caller would otherwise look for the fault in the wrong file.
std::string ignoredVariableNote(const char* variable, bool setId) {
  if (!setId || variable == nullptr || *variable == '\0' || std::string_view(variable) == kBuiltInKeyFile) return "";
  return " (SEALED_EXEC_KEY_FILE is ignored by a set-group-ID sealed-exec)";
}

/// `path` as one word of a shell command: unchanged when it holds only characters that no shell
/// treats specially, else in single quotes.
std::string shellWord(const std::string& path) {
  const bool plain = !path.empty() && path.find_first_not_of(
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/._-+,:@%") == std::string::npos;
  if (plain) return path;
  std::string quoted = "'";
  for (char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

/// What a failure to open the key file adds when there is no file at `path`: the first run of a
/// new user, who needs to hear where a key comes from. A set-ID run reads only its built-in file,
/// which the deployment provides, so it is told nothing of the variable.
std::string noKeyHint(const std::string& path, const char* variable, bool setId) {
  struct stat st {};
  if (setId || ::stat(path.c_str(), &st) == 0 || errno != ENOENT) return "";
  if (variable == nullptr || *variable == '\0') {
    return " (no key is in place; for a key of your own: (umask 077 && head -c 32 /dev/urandom | base64 > key);"
           " export SEALED_EXEC_KEY_FILE=\"$PWD/key\")";
  }
  return " (the file that SEALED_EXEC_KEY_FILE names; make a key there with: (umask 077 && head -c 32 /dev/urandom |"
         " base64 > " + shellWord(path) + "))";
}

struct KeyState {
  Key key{};
  std::string path;
  std::string note;  // added to a failure
  std::optional<process::Result<process::UniqueFd>> file;  // empty until opened
  std::optional<process::MaybeError> outcome;              // empty until the file has been read
};

KeyState& keyState() {
  static KeyState state;
  return state;
}

}  // namespace

void openSealingKeyFile() {
  KeyState& state = keyState();
  if (state.file) return;
  const char* variable = ::getenv(kKeyFileVariable);
  state.path = keyFilePath(variable, runningSetId());
  state.note = ignoredVariableNote(variable, runningSetId());
  state.file = openKeyFile(state.path);
  if (!state.file->ok()) state.note += noKeyHint(state.path, variable, runningSetId());
}

process::Result<const Key*> sealingKey() {
  KeyState& state = keyState();
  if (!state.outcome) {
    openSealingKeyFile();
    if (state.file->ok()) {
      state.outcome = readKeyFrom(state.file->value().get(), state.path, state.key);
      state.file->value().reset();
    } else {
      state.outcome = state.file->error();
    }
  }
  if (*state.outcome) return process::Error{(*state.outcome)->text + state.note, std::nullopt};
  return &state.key;
}

void wipeSealingKey() { sodium_memzero(keyState().key.data(), keyState().key.size()); }

}  // namespace sealedexec
