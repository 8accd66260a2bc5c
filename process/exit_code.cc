/*
 * Turns the optional error of a wait into the tool's exit code: a carried wait status is decoded,
 * and an error without a status is passed on unchanged.
 */
#include "process/exit_code.h"

#include "process/wait_status.h"

namespace process {

ExitCode exitCodeFromError(const MaybeError& err) {
  if (!err) return {0, std::nullopt};
  if (!err->waitStatus) return {0, err};
  const WaitStatus decoded = decodeWaitStatus(*err->waitStatus);
  switch (decoded.kind) {
    case WaitStatus::Kind::kExited:
      return {decoded.number, std::nullopt};
    case WaitStatus::Kind::kSignalled:
      return {128 + decoded.number, std::nullopt};
    case WaitStatus::Kind::kStoppedOrContinued:
      break;
  }
  return {-1, std::nullopt};
}

}  // namespace process
