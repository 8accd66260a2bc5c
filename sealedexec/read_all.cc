#include "sealedexec/read_all.h"

#include <new>

#include "process/system_call.h"
#include "sealedexec/wipe.h"

namespace sealedexec {
namespace {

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
    process::Result<size_t> n = process::readSome(fd, out.data() + have, kChunk);
    if (!n.ok()) {
      wipe(out);
      return n.error();
    }
    out.resize(have + n.value());
    if (n.value() == 0) return out;
  }
}

}  // namespace sealedexec
