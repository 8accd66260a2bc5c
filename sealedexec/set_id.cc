/*
 * Tells whether the kernel started the process in secure mode, and gives up the group the process
 * was installed with for good.
 */
#include "sealedexec/set_id.h"

#include <errno.h>
#include <sys/auxv.h>
#include <unistd.h>

#include "process/system_error.h"

namespace sealedexec {

bool runningSetId() { return ::getauxval(AT_SECURE) != 0; }

process::MaybeError dropSetGroup() {
  const gid_t caller = ::getgid();
  if (::setresgid(caller, caller, caller) != 0) {
    return process::systemError("setresgid", errno);
  }
  gid_t real = 0, effective = 0, saved = 0;
  if (::getresgid(&real, &effective, &saved) != 0) {
    return process::systemError("getresgid", errno);
  }
  // All three IDs are read back, so the drop is confirmed by the kernel's own view rather than by
  // the call's return value alone.
  if (real != caller || effective != caller || saved != caller) {
    return process::Error{"getresgid: the group is still held", std::nullopt};
  }
  return std::nullopt;
}

}  // namespace sealedexec
