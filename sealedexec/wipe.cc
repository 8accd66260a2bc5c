#include "sealedexec/wipe.h"

#include <errno.h>
#include <sodium.h>
#include <sys/prctl.h>

#include "process/system_error.h"

namespace sealedexec {

void wipe(std::string& s) {
  sodium_memzero(s.data(), s.size());
  s.clear();
}

void wipe(std::vector<std::string>& strings) {
  for (auto& s : strings) wipe(s);
  strings.clear();
}

process::MaybeError protectMemory() {
  if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0) return std::nullopt;
  return process::systemError("Unable to protect the process memory", errno);
}

}  // namespace sealedexec
