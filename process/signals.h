#pragma once

// The signal dispositions the tools change for themselves, and the SIGPIPE death of a tool
// whose own output has lost its reader.

#include "process/error.h"

namespace process {

/// Ignores SIGPIPE in this process, so a write to a pipe whose reader has gone fails with
/// EPIPE instead. Children started by `spawn` get the default disposition back.
MaybeError ignoreBrokenPipe();

/// Puts SIGCHLD back to its default when the caller left it ignored: the system would then reap
/// the child itself, and waiting for it would find none.
MaybeError restoreChildSignal();

/// Ends the process by SIGPIPE, whatever its disposition and mask were.
[[noreturn]] void dieOfBrokenPipe();

}  // namespace process
