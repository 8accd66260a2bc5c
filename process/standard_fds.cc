#include "process/standard_fds.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "process/system_error.h"

namespace process {

MaybeError reserveStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free descriptor is this one: those below it are open.
    int held = ::open("/dev/null", (fd == 0 ? O_WRONLY : O_RDONLY) | O_CLOEXEC);
    if (held < 0) return systemError("open /dev/null", errno);
    if (held != fd) {
      ::close(held);
      return errorf("open /dev/null: %s", {"descriptor " + std::to_string(fd) + " not reserved"});
    }
  }
  return std::nullopt;
}

}  // namespace process
