#include "process/writer.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include "process/signals.h"
#include "process/system_error.h"

namespace process {

WriteResult FdWriter::write(std::string_view data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd_, data.data() + done, data.size() - done);
    if (n >= 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    int err = errno;
    if (err == EINTR) continue;
    if (err == EAGAIN) {
      // The caller handed us a non-blocking descriptor: wait until it takes more.
      pollfd pfd{fd_, POLLOUT, 0};
      if (::poll(&pfd, 1, -1) >= 0 || errno == EINTR) continue;
      err = errno;
    }
    if (err == EPIPE && onBrokenPipe_ == OnBrokenPipe::kDie) dieOfBrokenPipe();
    if (err == EPIPE && onBrokenPipe_ == OnBrokenPipe::kStop) return {done, std::nullopt};
    return {done, errorf("write %s: %s", {name_, systemErrorText(err)})};
  }
  return {done, std::nullopt};
}

FdWriter standardOutput() { return FdWriter(STDOUT_FILENO, "/dev/stdout", OnBrokenPipe::kDie); }
FdWriter standardError() { return FdWriter(STDERR_FILENO, "/dev/stderr", OnBrokenPipe::kDie); }

}  // namespace process
