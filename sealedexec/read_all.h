#pragma once

#include <string>

#include "process/error.h"

namespace sealedexec {

/// Every byte that `fd` gives up to the end of its input. The error is the system's text.
process::Result<std::string> readAll(int fd);

}  // namespace sealedexec
