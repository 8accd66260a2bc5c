#pragma once

#include "process/error.h"

namespace process {

struct ExitCode {
  long code = 0;
  MaybeError err;
};

/// The tool's exit code for the outcome of waiting for its child: 0 for none, the exit status
/// for a child that exited, 128 plus the signal for one a signal ended, -1 for the stopped or
/// continued encoding. Any other error comes back unchanged, with code 0.
ExitCode exitCodeFromError(const MaybeError& err);

}  // namespace process
