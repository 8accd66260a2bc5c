#pragma once

#include <cstddef>
#include <string>

#include "process/error.h"

namespace sealedexec {

/// Reads up to `size` bytes of `fd` into `data`: the count, 0 at the end of input. An
/// interrupted read is retried, and a non-blocking `fd` without data is waited for (poll) instead
/// of failing; its flags stay as the caller set them. The error is the system's text.
process::Result<size_t> readSome(int fd, char* data, size_t size);

/// Every byte that `fd` gives up to the end of its input, read as readSome does, in a string that
/// grows as reserveWiped grows it, so the bytes, which may be secret, leave no copy behind. The
/// error is the system's text, or "out of memory" when the bytes do not fit; what was read is
/// wiped first.
process::Result<std::string> readAll(int fd);

}  // namespace sealedexec
