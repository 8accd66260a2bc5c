/*
 * Builds error values: a text for a child's wait status, kept with the raw status, an error
 * marking output gone, and messages made by filling "%s" slots with arguments in order.
 */
#include "process/error.h"

#include <string>

#include "process/wait_status.h"

namespace process {

Error Error::childEnded(int status) {
  const WaitStatus decoded = decodeWaitStatus(status);
  std::string text;
  switch (decoded.kind) {
    case WaitStatus::Kind::kExited:
      text = "exit status " + std::to_string(decoded.number);
      break;
    case WaitStatus::Kind::kSignalled:
      text = "signal " + std::to_string(decoded.number);
      break;
    case WaitStatus::Kind::kStoppedOrContinued:
      text = "stopped or continued";
      break;
  }
  return Error{std::move(text), status};
}

Error Error::outputGone(std::string text) { return Error{std::move(text), std::nullopt, true}; }

std::string formatMessage(std::string_view format, std::initializer_list<std::string_view> args) {
  std::string out;
  out.reserve(format.size() + 64);
  auto arg = args.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    // Each "%s" takes the next argument; once they run out, later "%s" are copied as they stand,
    // and spare arguments are dropped: "%s: %s" with {"a"} gives "a: %s".
    if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's' && arg != args.end()) {
      out += *arg++;
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

}  // namespace process
