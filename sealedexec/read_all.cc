#include "sealedexec/read_all.h"

#include <errno.h>
#include <unistd.h>

#include "process/system_error.h"

namespace sealedexec {

process::Result<std::string> readAll(int fd) {
  constexpr size_t kChunk = 65536;
  std::string out;
  for (;;) {
    size_t have = out.size();
    out.resize(have + kChunk);
    ssize_t n = ::read(fd, out.data() + have, kChunk);
    if (n < 0 && errno == EINTR) {
      out.resize(have);
      continue;
    }
    if (n < 0) return process::Error{process::systemErrorText(errno), std::nullopt};
    out.resize(have + static_cast<size_t>(n));
    if (n == 0) return out;
  }
}

}  // namespace sealedexec
