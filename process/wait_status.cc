#include "process/wait_status.h"

namespace process {

WaitStatus decodeWaitStatus(int status) {
  const int low = status & 0x7F;
  if (low == 0) return {WaitStatus::Kind::kExited, (status >> 8) & 0xFF};
  if (low == 0x7F) return {WaitStatus::Kind::kStoppedOrContinued, 0};
  // The core-dump bit (0x80) plays no part.
  return {WaitStatus::Kind::kSignalled, low};
}

}  // namespace process
