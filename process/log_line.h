#pragma once

#include <string_view>

namespace process {

/// Writes "YYYY/MM/DD HH:MM:SS MESSAGE\n" in local time to standard error in one write. No line
/// feed is added when the message already ends with one.
void logLine(std::string_view message);

/// The fatal report: `logLine(message)`, then the process ends with status 1 at once.
[[noreturn]] void fatal(std::string_view message);

}  // namespace process
