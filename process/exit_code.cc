#include "process/exit_code.h"

namespace process {

ExitCode exitCodeFromError(const MaybeError& err) {
  if (!err) return {0, std::nullopt};
  if (!err->waitStatus) return {0, err};
  const int status = *err->waitStatus;
  const int low = status & 0x7F;
  long exitStatus = low == 0 ? (status >> 8) & 0xFF : -1;
  // The core-dump bit (0x80) plays no part.
  if (exitStatus == -1 && low != 0x7F) exitStatus = 128 + low;
  return {exitStatus, std::nullopt};
}

}  // namespace process
