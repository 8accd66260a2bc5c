#include "sealedexec/quiet_terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <array>

#include "process/system_call.h"
#include "process/system_error.h"

namespace sealedexec {
namespace {

/// What the handlers work with; set before any of them is installed, and read only by them.
struct Active {
  int fd = -1;
  int promptFd = -1;
  const char* prompt = "";
  size_t promptSize = 0;
  int modeFd = -1;
  termios saved{};
  termios quiet{};
};
Active active;

/// Bracketed paste: the terminal marks a pasted block with `ESC[200~` and `ESC[201~`.
constexpr std::string_view kPasteMarksOn = "\x1b[?2004h";
constexpr std::string_view kPasteMarksOff = "\x1b[?2004l";

/// Where the terminal takes its mode changes: the terminal read when it was opened for writing
/// too, else the prompt's when that is a terminal, else nowhere (-1).
int modeFdFor(int fd, int promptFd) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_ACCMODE) != O_RDONLY) return fd;
  return ::isatty(promptFd) == 1 ? promptFd : -1;
}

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

/// Safe in a signal handler: writes without waiting for a terminal that takes nothing now (an
/// interrupted write is retried); a prompt that cannot be shown is let go.
void showPrompt() {
  (void)process::writeAll(active.promptFd, std::string_view(active.prompt, active.promptSize),
                          process::WhenFull::kStop);
}

/// Safe in a signal handler: a mode change the terminal may not take is let go.
void setPasteMarks(std::string_view change) {
  if (active.modeFd >= 0) (void)process::writeAll(active.modeFd, change);
}

/// Echo off again after a stop; the prompt again when the terminal was found echoing, or always.
void quietAgain(bool prompt) {
  termios now{};
  bool echoing = ::tcgetattr(active.fd, &now) == 0 && (now.c_lflag & ECHO) != 0;
  (void)::tcsetattr(active.fd, TCSANOW, &active.quiet);
  setPasteMarks(kPasteMarksOn);
  if (prompt || echoing) showPrompt();
}

/// The settings as they were and no paste marks; safe in a signal handler.
void restoreSettings() {
  (void)::tcsetattr(active.fd, TCSANOW, &active.saved);
  setPasteMarks(kPasteMarksOff);
}

void restoreAndEnd(int signal) {
  restoreSettings();
  // SA_RESETHAND has put the default action back; the signal, blocked while this runs, ends the
  // process once it returns.
  (void)::raise(signal);
}

void stopHere(int) {
  const int err = errno;
  restoreSettings();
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
    sigset_t before;
    held_ = ::sigprocmask(SIG_BLOCK, &handled, &before) == 0;
    if (!held_) err_ = errno;
    // Only what was not held already is let go again, and nothing else is touched: a mask set
    // back whole would let the two signals that ReservedSignals holds go too.
    sigemptyset(&added_);
    for (int signal = 1; held_ && signal < NSIG; ++signal) {
      if (sigismember(&handled, signal) == 1 && sigismember(&before, signal) == 0) sigaddset(&added_, signal);
    }
  }
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;
  ~HeldSignals() {
    if (held_) (void)::sigprocmask(SIG_UNBLOCK, &added_, nullptr);
  }
  process::MaybeError error() const {
    return held_ ? std::nullopt : process::MaybeError(process::systemError("sigprocmask", err_));
  }

 private:
  sigset_t added_{};
  bool held_ = false;
  int err_ = 0;
};

}  // namespace

QuietTerminal::QuietTerminal(int fd, int promptFd, const char* prompt) : fd_(fd) {
  active.promptFd = promptFd;
  active.modeFd = modeFdFor(fd, promptFd);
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
  // The paste end mark ends in '~': a read returns once it has come, with no line feed after it.
  active.quiet.c_cc[VEOL] = kPasteMarkEnd;
  if (process::MaybeError err = reserved_.hold()) return err;
  for (int signal = 1; signal < NSIG; ++signal) {
    struct sigaction handling {};
    if (!handlingOf(signal, handling)) continue;
    if (::sigaction(signal, nullptr, &previous_[signal]) != 0 ||
        (previous_[signal].sa_handler == SIG_DFL && ::sigaction(signal, &handling, nullptr) != 0)) {
      process::Error err = process::systemError("sigaction", errno);
      (void)restoreSignals();
      (void)reserved_.release();
      return err;
    }
    installed_[signal] = previous_[signal].sa_handler == SIG_DFL;
  }
  // Flushed: what was typed before the prompt was shown, and is not meant as the value.
  if (::tcsetattr(fd_, TCSAFLUSH, &active.quiet) != 0) {
    process::Error err = process::systemError("tcsetattr", errno);
    (void)restoreSignals();
    (void)reserved_.release();
    return err;
  }
  off_ = true;
  setPasteMarks(kPasteMarksOn);
  showPrompt();
  return std::nullopt;
}

process::MaybeError QuietTerminal::end() {
  HeldSignals held;
  process::MaybeError err = held.error();
  if (off_) {
    if (::tcflush(fd_, TCIFLUSH) != 0 && !err) err = process::systemError("tcflush", errno);
    if (::tcsetattr(fd_, TCSANOW, &active.saved) != 0 && !err) err = process::systemError("tcsetattr", errno);
    setPasteMarks(kPasteMarksOff);
    off_ = false;
  }
  process::MaybeError signalsErr = restoreSignals();
  // Last: a reserved signal that came meanwhile ends the process here, with all put back.
  process::MaybeError reservedErr = reserved_.release();
  return err ? err : signalsErr ? signalsErr : reservedErr;
}

process::Result<bool> QuietTerminal::awaitInput(std::optional<std::chrono::steady_clock::time_point> deadline) {
  std::array<pollfd, 2> ready{{{fd_, POLLIN, 0}, {reserved_.fd(), POLLIN, 0}}};
  process::CallOutcome waited = process::pollFor(ready, deadline);
  if (waited.err != 0) return process::systemError("ppoll", waited.err);
  if ((ready[1].revents & POLLIN) != 0) {
    // Ends the process, once all is put back, as the signal would have.
    if (process::MaybeError err = end()) return *err;
    return process::Error{"interrupted by a signal", std::nullopt};
  }
  return ready[0].revents != 0;
}

process::MaybeError QuietTerminal::discardArriving(std::chrono::milliseconds quiet) {
  // Byte by byte, so that a line not yet ended counts as arriving too.
  termios raw = active.quiet;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(fd_, TCSANOW, &raw) != 0) return process::systemError("tcsetattr", errno);
  char discarded[4096];
  for (;;) {
    process::Result<bool> arrived = awaitInput(std::chrono::steady_clock::now() + quiet);
    if (!arrived.ok()) return arrived.error();
    if (!arrived.value()) return std::nullopt;
    process::Result<size_t> n = process::readSome(fd_, discarded, sizeof discarded);
    if (!n.ok()) return n.error();
    if (n.value() == 0) return std::nullopt;
  }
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
