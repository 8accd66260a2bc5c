#pragma once

#include <optional>

#include "process/exit_code.h"
#include "process/writer.h"

namespace viewer {

/// Answers --help and --version wherever the options ask for them, on standard output: how the
/// tool then ends, with status 0, or kStatusTrouble when the answer cannot be written (with the
/// error when its reader has gone). Nothing for any other command line, a wrong one included:
/// runView says what is wrong with it.
std::optional<process::ExitCode> answerInfoRequest(int argc, char** argv);

/// Runs chronicle-view with its command line and gives how it ends: the exit status 0, 1 when
/// some line had no valid stamp, 2 after an error line ("chronicle-view: PATH: system text") or a
/// usage error; or the error of a broken pipe (Error::brokenPipe) when the view's reader has gone,
/// with nothing reported.
process::ExitCode runView(int argc, char** argv, process::Writer& out, process::Writer& err);

}  // namespace viewer
