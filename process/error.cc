#include "process/error.h"

#include <string>

namespace process {

Error Error::childEnded(int status) {
  std::string text;
  if ((status & 0x7F) == 0) {
    text = "exit status " + std::to_string((status >> 8) & 0xFF);
  } else if ((status & 0x7F) == 0x7F) {
    text = "stopped or continued";
  } else {
    text = "signal " + std::to_string(status & 0x7F);
  }
  return Error{std::move(text), status};
}

std::string formatMessage(std::string_view format, std::initializer_list<std::string_view> args) {
  std::string out;
  out.reserve(format.size() + 64);
  auto arg = args.begin();
  for (size_t i = 0; i < format.size(); ++i) {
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
