#include "process/signals.h"

#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include "process/system_error.h"

namespace process {

MaybeError ignoreBrokenPipe() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  if (::sigaction(SIGPIPE, &action, nullptr) != 0) {
    return errorf("sigaction: %s", {systemErrorText(errno)});
  }
  return std::nullopt;
}

MaybeError restoreChildSignal() {
  struct sigaction current {};
  if (::sigaction(SIGCHLD, nullptr, &current) != 0) {
    return errorf("sigaction: %s", {systemErrorText(errno)});
  }
  if (current.sa_handler != SIG_IGN) return std::nullopt;
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  if (::sigaction(SIGCHLD, &fallback, nullptr) != 0) {
    return errorf("sigaction: %s", {systemErrorText(errno)});
  }
  return std::nullopt;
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
