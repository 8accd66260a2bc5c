#pragma once

#include <cstddef>
#include <string>

#include "process/error.h"

namespace sealedexec {

/// What seal-value prints before it reads a value typed at a terminal.
inline constexpr const char* kValuePrompt = "Value to seal (not shown): ";

/// The longest value that can be typed at a terminal: a line of 4095 bytes may have been cut.
inline constexpr size_t kMaxTypedValue = 4094;

/// Why a longer typed value is refused.
inline constexpr const char* kTypedValueTooLong =
    "a value typed at a terminal holds at most 4094 bytes (a longer line is cut); "
    "pipe a longer value in instead: seal-value < FILE";

/// The plain value that seal-value seals, read from `fd`: every byte up to the end of its input;
/// or, when `fd` is a terminal, one line typed without echo after kValuePrompt on `promptFd`
/// (see QuietTerminal for stops and signals), without its line feed. A typed line longer than
/// kMaxTypedValue is refused (kTypedValueTooLong) and wiped. What is still pending at the
/// terminal after the line (pasted lines) is discarded. The error is the system's text, with the
/// failing call for the terminal's settings.
process::Result<std::string> readPlainValue(int fd, int promptFd);

}  // namespace sealedexec
