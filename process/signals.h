#pragma once

// The signal dispositions the tools change for themselves, and the SIGPIPE death of a tool
// whose own output has lost its reader.

#include "process/error.h"

namespace process {

/// Ignores SIGPIPE in this process, so a write to a pipe whose reader has gone fails with
/// EPIPE instead. Children started by `spawn` get the default disposition back.
MaybeError ignoreBrokenPipe();

/// Ignores SIGXFSZ in this process, so a write past the file-size limit fails with EFBIG and is
/// handled as any failed write, instead of ending the tool with a status that looks like the
/// child's. Children started by `spawn` from then on get the default disposition back.
MaybeError ignoreFileSizeLimit();

/// Whether `ignoreFileSizeLimit` has been called.
bool ignoresFileSizeLimit();

/// Puts SIGCHLD back to its default when the caller left it ignored: the system would then reap
/// the child itself, and waiting for it would find none.
MaybeError restoreChildSignal();

/// Ends the process by SIGPIPE, whatever its disposition and mask were.
[[noreturn]] void dieOfBrokenPipe();

}  // namespace process
