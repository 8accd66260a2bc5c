#include "sealedexec/sealing_key.h"

#include <sodium.h>
#include <stdlib.h>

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
