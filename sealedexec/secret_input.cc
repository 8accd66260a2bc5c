#include "sealedexec/secret_input.h"

#include <sodium.h>
#include <unistd.h>

#include <cstring>

#include "process/system_call.h"
#include "sealedexec/quiet_terminal.h"
#include "sealedexec/read_all.h"
#include "sealedexec/wipe.h"

namespace sealedexec {
namespace {

/// A terminal takes lines of at most 4095 bytes and the line feed; what is typed beyond is lost.
constexpr size_t kTerminalLine = 4096;

/// One line of `fd` without its line feed, or what came before the end of input. A line that
/// fills a terminal line may have lost its end, and is refused.
process::Result<std::string> readLine(int fd) {
  std::string line(kTerminalLine, '\0');
  size_t have = 0;
  bool ended = false;
  while (!ended && have < line.size()) {
    process::Result<size_t> n = process::readSome(fd, line.data() + have, line.size() - have);
    if (!n.ok()) {
      wipe(line);
      return n.error();
    }
    auto* lf = static_cast<char*>(std::memchr(line.data() + have, '\n', n.value()));
    have = lf != nullptr ? static_cast<size_t>(lf - line.data()) : have + n.value();
    ended = n.value() == 0 || lf != nullptr;
  }
  if (have >= kMaxTypedValue + 1) {
    wipe(line);
    return process::Error{kTypedValueTooLong, std::nullopt};
  }
  // The line feed and anything after it are not part of the value, and must not stay behind.
  sodium_memzero(line.data() + have, line.size() - have);
  line.resize(have);
  return line;
}

}  // namespace

process::Result<std::string> readPlainValue(int fd, int promptFd) {
  if (::isatty(fd) == 0) return readAll(fd);
  QuietTerminal terminal(fd, promptFd, kValuePrompt);
  if (process::MaybeError err = terminal.begin()) return *err;
  process::Result<std::string> line = readLine(fd);
  if (process::MaybeError err = terminal.end()) {
    if (line.ok()) wipe(line.value());
    return *err;
  }
  return line;
}

}  // namespace sealedexec
