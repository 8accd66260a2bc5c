#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace process {

/// `arg` as a shell reads it back as this one argument, on one line: as it is when it is not
/// empty and made only of `A-Za-z0-9_@%+=:,./-`; written `$'…'` when it holds a control byte
/// (0x00-0x1F, 0x7F), with `\n`, `\t`, `\r`, `\\`, `\'` and `\xHH` (two lower-case digits)
/// escapes, so that no LF or CR breaks the line; otherwise in single quotes, a `'` inside written
/// `'\''`. Every other byte, UTF-8 or not, is kept as it is. `$'…'` is read by bash, ksh and zsh.
std::string shellQuote(std::string_view arg);

/// Each of `argv` quoted by `shellQuote`, joined by one blank: a command line that, pasted into
/// bash, runs the same argument vector.
std::string shellQuoteCommand(const std::vector<std::string>& argv);

}  // namespace process
