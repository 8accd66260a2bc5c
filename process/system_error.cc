/*
 * Turns an errno value into the system's description with its first letter lowered, and builds a
 * failed call's Error from it, prefixed by the call's name when one is given.
 */
#include "process/system_error.h"

#include <string.h>

#include <string>

namespace process {

std::string systemErrorText(int errnum) {
  const char* description = strerrordesc_np(errnum);
  // A number the system has no description for gives "unknown error N".
  std::string text = description != nullptr ? description : "unknown error " + std::to_string(errnum);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  return text;
}

Error systemError(std::string_view call, int errnum) {
  if (call.empty()) return Error{systemErrorText(errnum), std::nullopt};
  return errorf("%s: %s", {call, systemErrorText(errnum)});
}

}  // namespace process
