#pragma once

#include "process/error.h"
#include "process/unique_fd.h"

namespace process {

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

/// An anonymous pipe whose two ends are close-on-exec. The error text is the system's.
Result<Pipe> makePipe();

}  // namespace process
