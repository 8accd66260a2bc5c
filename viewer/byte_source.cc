/*
 * Reads a descriptor's bytes for the viewer: read takes the next bytes in order and records the
 * end, while readAt takes bytes at an offset without moving the position and gives nothing when
 * the source is not seekable; both retry on EINTR.
 */
#include "viewer/byte_source.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include "process/system_error.h"

namespace viewer {

process::Result<size_t> FdSource::read(char* into, size_t size) {
  if (pollFirst_) {
    pollfd pfd{fd_, POLLIN, 0};
    int ready = 0;
    while ((ready = ::poll(&pfd, 1, 0)) < 0 && errno == EINTR) {
    }
    if (ready < 0) return process::Error{process::systemErrorText(errno), std::nullopt};
    // Nothing is waiting yet: zero bytes, but ended_ stays unset, which tells this apart from the
    // end.
    if (ready == 0) return size_t{0};
  }
  for (;;) {
    const ssize_t n = ::read(fd_, into, size);
    if (n == 0) ended_ = true;
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return process::Error{process::systemErrorText(errno), std::nullopt};
  }
}

std::optional<process::Result<size_t>> FdSource::readAt(uint64_t offset, char* into, size_t size) {
  if (!seekable_) return std::nullopt;
  for (;;) {
    const ssize_t n = ::pread(fd_, into, size, static_cast<off_t>(offset));
    if (n >= 0) return process::Result<size_t>(static_cast<size_t>(n));
    if (errno != EINTR) {
      return process::Result<size_t>(process::Error{process::systemErrorText(errno), std::nullopt});
    }
  }
}

}  // namespace viewer
