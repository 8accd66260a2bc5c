#pragma once

#include "process/error.h"

namespace process {

/// Makes sure that descriptors 0, 1 and 2 are open, so that nothing the tool opens later takes
/// their place. One that was closed is held by /dev/null opened for the opposite direction,
/// close-on-exec: using it fails with "bad file descriptor", as it did while closed, and a child
/// does not inherit it.
MaybeError reserveStandardDescriptors();

}  // namespace process
