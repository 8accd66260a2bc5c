/*
 * Marks the process non-dumpable through prctl, and reports the system error when that call fails.
 */
#include "sealedexec/protect_memory.h"

#include <errno.h>
#include <sys/prctl.h>

#include "process/system_error.h"

namespace sealedexec {

process::MaybeError protectMemory() {
  if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0) return std::nullopt;
  return process::systemError("Unable to protect the process memory", errno);
}

}  // namespace sealedexec
