#include "process/stop_signal.h"

#include <errno.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

#include "process/system_error.h"

namespace process {

Result<StopSignal> StopSignal::make() {
  int fd = ::eventfd(0, EFD_CLOEXEC);
  if (fd < 0) return Error{systemErrorText(errno), std::nullopt};
  return StopSignal(UniqueFd(fd));
}

void StopSignal::raise() const {
  const uint64_t one = 1;
  // An eventfd write of 1 cannot fail short of overflow, which one raise never reaches.
  while (::write(fd_.get(), &one, sizeof one) < 0 && errno == EINTR) {
  }
}

}  // namespace process
