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

/// The longest line of a paste: a terminal line of 4095 bytes may have been cut.
inline constexpr const char* kPastedLineTooLong =
    "a line pasted at a terminal holds at most 4094 bytes (a longer line is cut); "
    "pipe a longer value in instead: seal-value < FILE";

/// The longest value pasted at a terminal.
inline constexpr size_t kMaxPastedValue = size_t{1} << 20;

/// Why a longer pasted value is refused.
inline constexpr const char* kPastedValueTooLong =
    "a value pasted at a terminal holds at most 1048576 bytes; "
    "pipe a longer value in instead: seal-value < FILE";

/// The plain value that seal-value seals, read from `fd`: every byte up to the end of its input;
/// or, when `fd` is a terminal, what is typed or pasted without echo after kValuePrompt on
/// `promptFd` (see QuietTerminal for stops and signals): a typed line without its line feed, or a
/// block pasted with the terminal's paste marks, whole (see TerminalValue). A typed line longer
/// than kMaxTypedValue is refused (kTypedValueTooLong), and so is a paste with a line that long
/// (kPastedLineTooLong) or longer than kMaxPastedValue (kPastedValueTooLong); what was read is
/// wiped. What keeps arriving at the terminal after the value (pasted lines, for a terminal that
/// does not mark pastes) is read and discarded until the terminal is quiet for 200 ms, echo
/// still off, and what is still pending then is discarded too. The error is the system's text,
/// with the failing call for the terminal's settings.
process::Result<std::string> readPlainValue(int fd, int promptFd);

}  // namespace sealedexec
