#include "sealedexec/quiet_terminal.h"

#include <errno.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include "process/system_error.h"

namespace sealedexec {
namespace {

/// What the handlers work with; set before any of them is installed, and read only by them.
struct Active {
  int fd = -1;
  int promptFd = -1;
  const char* prompt = "";
  size_t promptSize = 0;
  termios saved{};
  termios quiet{};
};
Active active;

/// Whether `signal`'s default action ends the process (with or without a core dump). SIGKILL is
/// left out: no handler can catch it.
bool endsByDefault(int signal) {
  switch (signal) {
    case SIGHUP: case SIGINT: case SIGQUIT: case SIGILL: case SIGTRAP: case SIGABRT: case SIGBUS:
    case SIGFPE: case SIGUSR1: case SIGSEGV: case SIGUSR2: case SIGPIPE: case SIGALRM: case SIGTERM:
    case SIGSTKFLT: case SIGXCPU: case SIGXFSZ: case SIGVTALRM: case SIGPROF: case SIGIO: case SIGPWR:
    case SIGSYS:
      return true;
    default:
      return signal >= SIGRTMIN && signal <= SIGRTMAX;
  }
}

/// Safe in a signal handler: one write, retried only when interrupted; a prompt that cannot be
/// shown is let go.
void showPrompt() {
  size_t done = 0;
  while (done < active.promptSize) {
    ssize_t n = ::write(active.promptFd, active.prompt + done, active.promptSize - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

/// Echo off again after a stop; the prompt again when the terminal was found echoing, or always.
void quietAgain(bool prompt) {
  termios now{};
  bool echoing = ::tcgetattr(active.fd, &now) == 0 && (now.c_lflag & ECHO) != 0;
  (void)::tcsetattr(active.fd, TCSANOW, &active.quiet);
  if (prompt || echoing) showPrompt();
}

void restoreAndEnd(int signal) {
  (void)::tcsetattr(active.fd, TCSANOW, &active.saved);
  // SA_RESETHAND has put the default action back; the signal, blocked while this runs, ends the
  // process once it returns.
  (void)::raise(signal);
}

void stopHere(int) {
  const int err = errno;
  (void)::tcsetattr(active.fd, TCSANOW, &active.saved);
  struct sigaction stop {};
  struct sigaction ours {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, SIGTSTP);
  (void)::sigaction(SIGTSTP, &stop, &ours);
  (void)::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  // Stops the process here, until it is continued. In a process group without a shell to continue
  // it the system drops the signal instead, and echo must go off again all the same.
  (void)::raise(SIGTSTP);
  (void)::sigprocmask(SIG_BLOCK, &only, nullptr);
  (void)::sigaction(SIGTSTP, &ours, nullptr);
  quietAgain(true);
  errno = err;
}

void continued(int) {
  const int err = errno;
  quietAgain(false);
  errno = err;
}

/// The handler for `signal`, with its flags and mask; false for a signal that is not handled.
/// None restarts an interrupted read: the reader retries it itself, and a runtime that runs
/// handlers late (a sanitizer's) gets its chance in between.
bool handlingOf(int signal, struct sigaction& action) {
  action = {};
  sigemptyset(&action.sa_mask);
  if (signal == SIGTSTP) {
    action.sa_handler = stopHere;
    // Continuing finds echo off already, and shows no second prompt.
    sigaddset(&action.sa_mask, SIGCONT);
  } else if (signal == SIGCONT) {
    action.sa_handler = continued;
    sigaddset(&action.sa_mask, SIGTSTP);
  } else if (endsByDefault(signal)) {
    action.sa_handler = restoreAndEnd;
    action.sa_flags = static_cast<int>(SA_RESETHAND);
  } else {
    return false;
  }
  return true;
}

/// Every signal that a QuietTerminal handles, for holding them back while it changes.
sigset_t handledSignals() {
  sigset_t set;
  sigemptyset(&set);
  struct sigaction action {};
  for (int signal = 1; signal < NSIG; ++signal) {
    if (handlingOf(signal, action)) sigaddset(&set, signal);
  }
  return set;
}

/// Holds the handled signals back while it lives, so that none of them runs against a half-made
/// change; they are delivered once it goes.
class HeldSignals {
 public:
  HeldSignals() {
    sigset_t handled = handledSignals();
    held_ = ::sigprocmask(SIG_BLOCK, &handled, &before_) == 0;
    if (!held_) err_ = errno;
  }
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;
  ~HeldSignals() {
    if (held_) (void)::sigprocmask(SIG_SETMASK, &before_, nullptr);
  }
  process::MaybeError error() const {
    return held_ ? std::nullopt : process::MaybeError(process::systemError("sigprocmask", err_));
  }

 private:
  sigset_t before_{};
  bool held_ = false;
  int err_ = 0;
};

}  // namespace

QuietTerminal::QuietTerminal(int fd, int promptFd, const char* prompt) : fd_(fd) {
  active.promptFd = promptFd;
  active.prompt = prompt;
  active.promptSize = ::strlen(prompt);
}

process::MaybeError QuietTerminal::begin() {
  termios saved{};
  if (::tcgetattr(fd_, &saved) != 0) return process::systemError("tcgetattr", errno);
  HeldSignals held;
  if (process::MaybeError err = held.error()) return err;
  active.fd = fd_;
  active.saved = saved;
  active.quiet = saved;
  active.quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  active.quiet.c_lflag |= ECHONL;
  for (int signal = 1; signal < NSIG; ++signal) {
    struct sigaction handling {};
    if (!handlingOf(signal, handling)) continue;
    if (::sigaction(signal, nullptr, &previous_[signal]) != 0 ||
        (previous_[signal].sa_handler == SIG_DFL && ::sigaction(signal, &handling, nullptr) != 0)) {
      process::Error err = process::systemError("sigaction", errno);
      (void)restoreSignals();
      return err;
    }
    installed_[signal] = previous_[signal].sa_handler == SIG_DFL;
  }
  // Flushed: what was typed before the prompt was shown, and is not meant as the value.
  if (::tcsetattr(fd_, TCSAFLUSH, &active.quiet) != 0) {
    process::Error err = process::systemError("tcsetattr", errno);
    (void)restoreSignals();
    return err;
  }
  off_ = true;
  showPrompt();
  return std::nullopt;
}

process::MaybeError QuietTerminal::end() {
  HeldSignals held;
  process::MaybeError err = held.error();
  if (off_) {
    if (::tcflush(fd_, TCIFLUSH) != 0 && !err) err = process::systemError("tcflush", errno);
    if (::tcsetattr(fd_, TCSANOW, &active.saved) != 0 && !err) err = process::systemError("tcsetattr", errno);
    off_ = false;
  }
  process::MaybeError signalsErr = restoreSignals();
  return err ? err : signalsErr;
}

process::MaybeError QuietTerminal::restoreSignals() {
  process::MaybeError err;
  for (int signal = 1; signal < NSIG; ++signal) {
    if (installed_[signal] && ::sigaction(signal, &previous_[signal], nullptr) != 0 && !err) {
      err = process::systemError("sigaction", errno);
    }
    installed_[signal] = false;
  }
  return err;
}

}  // namespace sealedexec
