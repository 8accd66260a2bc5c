#include "process/stop_signal.h"

#include <errno.h>
#include <sys/eventfd.h>

#include <cstdint>
#include <string_view>

#include "process/system_call.h"
#include "process/system_error.h"

namespace process {

Result<StopSignal> StopSignal::make() {
  int fd = ::eventfd(0, EFD_CLOEXEC);
  if (fd < 0) return systemError("", errno);
  return StopSignal(UniqueFd(fd));
}

void StopSignal::raise() const {
  const uint64_t one = 1;
  // An eventfd write of 1 cannot fail short of overflow, which one raise never reaches.
  (void)writeAll(fd_.get(), std::string_view(reinterpret_cast<const char*>(&one), sizeof one));
}

}  // namespace process
