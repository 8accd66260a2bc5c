#pragma once

#include "process/error.h"

namespace sealedexec {

/// Keeps the process's memory from core dumps and debuggers, for what it holds from here on.
/// The error reads "Unable to protect the process memory: system text".
process::MaybeError protectMemory();

}  // namespace sealedexec
