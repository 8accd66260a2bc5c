#pragma once

#include <cstddef>
#include <string>

#include "process/error.h"

namespace sealedexec {

/// Every byte that `fd` gives up to the end of its input, read as process::readSome does, in a
/// string that grows as reserveWiped grows it, so the bytes, which may be secret, leave no copy
/// behind. The error is the system's text, or "out of memory" when the bytes do not fit; what was
/// read is wiped first.
process::Result<std::string> readAll(int fd);

}  // namespace sealedexec
