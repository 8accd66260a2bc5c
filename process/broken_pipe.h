#pragma once

#include "process/error.h"

namespace process {

/// Ignores SIGPIPE in this process, so a write to a pipe whose reader has gone fails with
/// EPIPE instead. Children started by `spawn` get the default disposition back.
MaybeError ignoreBrokenPipe();

/// Ends the process by SIGPIPE, whatever its disposition and mask were.
[[noreturn]] void dieOfBrokenPipe();

}  // namespace process
