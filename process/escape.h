#pragma once

#include <string>
#include <string_view>

namespace process {

/// `text` with each control written as an escape, so that it can never start a line of its own
/// or reach a terminal as a control sequence: the C0 controls and DEL as "\n", "\r", "\t" or
/// "\x" and two lower-case hex digits ("\x1b"); the C1 controls (U+0080 to U+009F) too, both as
/// a byte of their own that is not part of valid UTF-8 ("\x9b") and in their UTF-8 form, each
/// of whose two bytes is escaped ("\xc2\x9b"). Every other byte is kept as it is, valid UTF-8
/// and stray bytes from 0xA0 up included.
std::string escapeControls(std::string_view text);

/// `escapeControls(text)` appended to `out`.
void appendEscaped(std::string_view text, std::string& out);

}  // namespace process
