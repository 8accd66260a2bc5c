#pragma once

#include <string>

#include "process/error.h"

namespace sealedexec {

/// What seal-value prints before it reads a value typed at a terminal.
inline constexpr const char* kValuePrompt = "Value to seal (not shown): ";

/// The plain value that seal-value seals, read from `fd`: every byte up to the end of its input;
/// or, when `fd` is a terminal, one line typed without echo after kValuePrompt on `promptFd`,
/// without its line feed (only the line feed is echoed, so the cursor moves on). The terminal's
/// settings are restored on every way out, also when SIGHUP, SIGINT, SIGQUIT or SIGTERM ends the
/// process meanwhile (a signal the caller ignored stays ignored). The error is the system's text,
/// with the failing call for the terminal's settings.
process::Result<std::string> readPlainValue(int fd, int promptFd);

}  // namespace sealedexec
