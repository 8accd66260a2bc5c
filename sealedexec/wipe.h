#pragma once

#include <string>
#include <vector>

#include "process/error.h"

namespace sealedexec {

/// Overwrites the bytes of `s` with zeros in a way the compiler keeps, then empties it.
void wipe(std::string& s);

/// Wipes every string of `strings`, then empties the list.
void wipe(std::vector<std::string>& strings);

/// Keeps the process's memory from core dumps and debuggers, for what it holds from here on.
/// The error reads "Unable to protect the process memory: system text".
process::MaybeError protectMemory();

}  // namespace sealedexec
