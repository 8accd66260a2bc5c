#include "sealedexec/read_all.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <new>

#include "process/system_error.h"
#include "sealedexec/wipe.h"

namespace sealedexec {
namespace {

process::Error systemError(int err) { return process::Error{process::systemErrorText(err), std::nullopt}; }

/// Makes room for `more` bytes past the size of `s` as reserveWiped does; false, with `s` as it
/// was, when the memory cannot be had.
bool makeRoom(std::string& s, size_t more) {
  try {
    reserveWiped(s, more);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace

process::Result<size_t> readSome(int fd, char* data, size_t size) {
  for (;;) {
    ssize_t n = ::read(fd, data, size);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return systemError(errno);
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, -1) < 0 && errno != EINTR) return systemError(errno);
  }
}

process::Result<std::string> readAll(int fd) {
  constexpr size_t kChunk = 65536;
  std::string out;
  for (;;) {
    size_t have = out.size();
    if (!makeRoom(out, kChunk)) {
      // Give the memory back, so that the report can still be written.
      wipe(out);
      std::string().swap(out);
      return process::Error{"out of memory", std::nullopt};
    }
    out.resize(have + kChunk);  // within the room just made
    process::Result<size_t> n = readSome(fd, out.data() + have, kChunk);
    if (!n.ok()) {
      wipe(out);
      return n.error();
    }
    out.resize(have + n.value());
    if (n.value() == 0) return out;
  }
}

}  // namespace sealedexec
