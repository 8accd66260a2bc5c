#pragma once

#include <string>
#include <string_view>

namespace viewer {

/// The line that reports `text` on standard error: "chronicle-view: TEXT\n", with every control
/// in `text` (from a path, an argument, a system text) written as an escape, so that a report is
/// always one line and never a terminal control sequence.
std::string messageLine(std::string_view text);

}  // namespace viewer
