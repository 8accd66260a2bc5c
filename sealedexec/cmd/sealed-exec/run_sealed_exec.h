#pragma once

#include <string>
#include <vector>

#include "process/exit_code.h"

namespace sealedexec {

/// What sealed-exec says on standard error before it reads the document from a terminal.
inline constexpr const char* kTerminalNotice =
    "Reading the input document (JSON) until end of input: type it, then Ctrl-D\n";

/// Reads the input document from `stdinFd` (having first given up a set-group-ID privilege, once
/// the key file is open, and made the process undumpable), opens its sealed variables in document order, and
/// runs `program` with `args`, the variables added to `environment`, the document's Stdin on its
/// standard input and `stdoutFd`/`stderrFd` as its own. `searchPath` is the PATH the tool
/// inherited (null when unset); sealed variables do not change the search. Gives the child's exit
/// code, or an error when the outcome has none. A failure before the child starts is the outer
/// error instead, whose text is the whole fatal report (no "Error: " before it).
process::Result<process::ExitCode> runSealedExec(const std::string& program, const std::vector<std::string>& args,
                                                int stdinFd, int stdoutFd, int stderrFd,
                                                std::vector<std::string> environment, const char* searchPath);

}  // namespace sealedexec
