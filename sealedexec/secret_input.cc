#include "sealedexec/secret_input.h"

#include <sodium.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>

#include "process/system_call.h"
#include "sealedexec/quiet_terminal.h"
#include "sealedexec/read_all.h"
#include "sealedexec/terminal_value.h"
#include "sealedexec/wipe.h"

namespace sealedexec {
namespace {

/// A terminal takes lines of at most 4095 bytes and the line feed; what is typed beyond is lost.
constexpr size_t kTerminalLine = 4096;

/// How long the terminal must stay quiet after the value before it is given back: a terminal
/// delivers a large paste in pieces, and what follows the value must not reach the shell.
constexpr std::chrono::milliseconds kPasteQuiet{200};

/// Whether a piece that the terminal gave as one line may have lost its end: it filled the
/// terminal's line without ending.
bool mayBeCut(std::string_view piece) {
  size_t body = piece.size();
  if (body > 0 && (piece.back() == '\n' || piece.back() == kPasteMarkEnd)) --body;
  return body > kMaxTypedValue;
}

/// The value typed or pasted at `terminal` (`fd`), one terminal line at a time.
process::Result<std::string> readTerminalValue(QuietTerminal& terminal, int fd) {
  TerminalValue value;
  std::array<char, kTerminalLine> piece{};
  process::MaybeError refused;
  for (bool more = true; more && !refused;) {
    process::Result<bool> ready = terminal.awaitInput(std::nullopt);
    if (!ready.ok()) {
      refused = ready.error();
      break;
    }
    process::Result<size_t> n = process::readSome(fd, piece.data(), piece.size());
    if (!n.ok()) {
      refused = n.error();
    } else if (n.value() == 0) {
      value.finish();
      more = false;
    } else if (mayBeCut({piece.data(), n.value()})) {
      refused = process::Error{value.pasted() ? kPastedLineTooLong : kTypedValueTooLong, std::nullopt};
    } else {
      more = value.add({piece.data(), n.value()});
      if (value.value().size() > kMaxPastedValue) refused = process::Error{kPastedValueTooLong, std::nullopt};
    }
  }
  sodium_memzero(piece.data(), piece.size());
  if (refused) {
    wipe(value.value());
    return *refused;
  }
  return std::move(value.value());
}

}  // namespace

process::Result<std::string> readPlainValue(int fd, int promptFd) {
  if (::isatty(fd) == 0) return readAll(fd);
  QuietTerminal terminal(fd, promptFd, kValuePrompt);
  if (process::MaybeError err = terminal.begin()) return *err;
  process::Result<std::string> value = readTerminalValue(terminal, fd);
  process::MaybeError err = terminal.discardArriving(kPasteQuiet);
  process::MaybeError endErr = terminal.end();
  if (!err) err = endErr;
  if (err) {
    if (value.ok()) wipe(value.value());
    return *err;
  }
  return value;
}

}  // namespace sealedexec
