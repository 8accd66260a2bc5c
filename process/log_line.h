#pragma once

#include <string_view>

#include "process/escape.h"

namespace process {

/// Writes "YYYY/MM/DD HH:MM:SS MESSAGE\n" in local time to standard error in one write. The
/// message is written through `escapeControls`, so that outside text it carries (a name, a path)
/// can never start a line of its own or reach the terminal as a control sequence; a line feed
/// that ends the message is the line's own end and is not doubled.
void logLine(std::string_view message);

/// `logLine` without allocating memory, for a short fixed message (under 200 bytes, no control
/// bytes): usable when memory has run out. Longer messages are cut.
void logFixedLine(std::string_view message) noexcept;

/// The fatal report: `logLine(message)`, then the process ends with status 1 at once.
[[noreturn]] void fatal(std::string_view message);

}  // namespace process
