#pragma once

#include "process/error.h"

namespace sealedexec {

/// Whether the kernel started the process in secure mode: set-group-ID (or set-user-ID)
/// installed, so that it holds a privilege its caller lacks.
bool runningSetId();

/// Sets the real, effective and saved group IDs to the caller's real group ID and checks that all
/// three hold it, so that nothing started later can use the group the process was installed with.
/// The error names the failing call and the system's text.
process::MaybeError dropSetGroup();

}  // namespace sealedexec
