#include "process/signals.h"

#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "process/system_error.h"

namespace process {
namespace {

// Set once, from the main flow, before any child is started.
std::atomic<bool> fileSizeLimitIgnored{false};

MaybeError setDisposition(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  if (::sigaction(signal, &action, nullptr) != 0) return systemError("sigaction", errno);
  return std::nullopt;
}

}  // namespace

MaybeError ignoreBrokenPipe() { return setDisposition(SIGPIPE, SIG_IGN); }

MaybeError ignoreFileSizeLimit() {
  if (MaybeError err = setDisposition(SIGXFSZ, SIG_IGN)) return err;
  fileSizeLimitIgnored.store(true);
  return std::nullopt;
}

bool ignoresFileSizeLimit() { return fileSizeLimitIgnored.load(); }

MaybeError restoreChildSignal() {
  struct sigaction current {};
  if (::sigaction(SIGCHLD, nullptr, &current) != 0) return systemError("sigaction", errno);
  return current.sa_handler == SIG_IGN ? setDisposition(SIGCHLD, SIG_DFL) : std::nullopt;
}

void dieOfBrokenPipe() {
  (void)::signal(SIGPIPE, SIG_DFL);
  sigset_t pipeOnly;
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  ::pthread_sigmask(SIG_UNBLOCK, &pipeOnly, nullptr);
  (void)::raise(SIGPIPE);
  // Unreachable unless the signal could not be delivered; end with the shell's code for it.
  ::_exit(128 + SIGPIPE);
}

}  // namespace process
