#include "sealedexec/reserved_signals.h"

#include <errno.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "process/system_error.h"

namespace sealedexec {
namespace {

/// The kernel's own signal set and action, as its calls take them: the C library's wrappers
/// leave these two signals out, so they are made directly.
using KernelSet = unsigned long;
struct KernelAction {
  void (*handler)(int);
  unsigned long flags;
  void (*restorer)();
  KernelSet mask;
};

constexpr int kFirstReserved = 32;
constexpr int kLastReserved = 33;

KernelSet bitOf(int signal) { return KernelSet{1} << (signal - 1); }

/// The reserved signals whose action is still the default, so that by default they end the
/// process; one the C library took for itself is left alone.
process::Result<KernelSet> endingReserved() {
  KernelSet set = 0;
  for (int signal = kFirstReserved; signal <= kLastReserved; ++signal) {
    KernelAction now{};
    if (::syscall(SYS_rt_sigaction, signal, nullptr, &now, sizeof(KernelSet)) != 0) {
      return process::systemError("rt_sigaction", errno);
    }
    if (now.handler == SIG_DFL) set |= bitOf(signal);
  }
  return set;
}

}  // namespace

process::MaybeError ReservedSignals::hold() {
  if (fd_ >= 0) return std::nullopt;
  process::Result<KernelSet> ending = endingReserved();
  if (!ending.ok()) return ending.error();
  KernelSet set = ending.value();
  if (set == 0) return std::nullopt;
  KernelSet before = 0;
  if (::syscall(SYS_rt_sigprocmask, SIG_BLOCK, &set, &before, sizeof(KernelSet)) != 0) {
    return process::systemError("rt_sigprocmask", errno);
  }
  // Only what was not blocked already is let go again.
  blocked_ = set & ~before;
  int fd = static_cast<int>(::syscall(SYS_signalfd4, -1, &set, sizeof(KernelSet), SFD_CLOEXEC));
  if (fd < 0) {
    process::Error err = process::systemError("signalfd", errno);
    (void)release();
    return err;
  }
  fd_ = fd;
  return std::nullopt;
}

process::MaybeError ReservedSignals::release() {
  process::MaybeError err;
  if (fd_ >= 0 && ::close(fd_) != 0) err = process::systemError("close", errno);
  fd_ = -1;
  if (blocked_ != 0 && ::syscall(SYS_rt_sigprocmask, SIG_UNBLOCK, &blocked_, nullptr, sizeof(KernelSet)) != 0 &&
      !err) {
    err = process::systemError("rt_sigprocmask", errno);
  }
  blocked_ = 0;
  return err;
}

}  // namespace sealedexec
