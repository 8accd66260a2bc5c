#include "sealedexec/secret_input.h"

#include <errno.h>
#include <signal.h>
#include <sodium.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>

#include "process/system_error.h"
#include "process/writer.h"
#include "sealedexec/read_all.h"
#include "sealedexec/wipe.h"

namespace sealedexec {
namespace {

/// The signals that end a process reading at a terminal, from the keyboard or from elsewhere.
constexpr int kEndingSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

/// A terminal takes lines of at most 4095 bytes and the line feed.
constexpr size_t kTerminalLine = 4096;

// What the signal handler puts back; set before the handler is installed.
int savedTerminal = -1;
termios savedSettings{};

void restoreAndEnd(int signal) {
  (void)::tcsetattr(savedTerminal, TCSANOW, &savedSettings);
  // SA_RESETHAND has put the default action back; the signal, blocked while this runs, ends the
  // process once it returns.
  (void)::raise(signal);
}

process::Error terminalError(const char* call) {
  return process::errorf("%s: %s", {call, process::systemErrorText(errno)});
}

/// Echo turned off at one terminal, and turned back on by end() or when this goes.
class EchoOff {
 public:
  explicit EchoOff(int fd) : fd_(fd) {}
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;
  ~EchoOff() { (void)end(); }

  process::MaybeError begin() {
    if (::tcgetattr(fd_, &savedSettings) != 0) return terminalError("tcgetattr");
    savedTerminal = fd_;
    for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
      if (::sigaction(kEndingSignals[i], nullptr, &previous_[i]) != 0) return terminalError("sigaction");
      if (previous_[i].sa_handler != SIG_DFL) continue;
      struct sigaction restoring {};
      restoring.sa_handler = restoreAndEnd;
      restoring.sa_flags = static_cast<int>(SA_RESETHAND);
      sigemptyset(&restoring.sa_mask);
      if (::sigaction(kEndingSignals[i], &restoring, nullptr) != 0) return terminalError("sigaction");
      installed_[i] = true;
    }
    termios quiet = savedSettings;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    // Flushed: what was typed before the prompt was shown, and is not meant as the value.
    if (::tcsetattr(fd_, TCSAFLUSH, &quiet) != 0) return terminalError("tcsetattr");
    off_ = true;
    return std::nullopt;
  }

  process::MaybeError end() {
    process::MaybeError err;
    if (off_ && ::tcsetattr(fd_, TCSANOW, &savedSettings) != 0) err = terminalError("tcsetattr");
    off_ = false;
    for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
      if (installed_[i] && ::sigaction(kEndingSignals[i], &previous_[i], nullptr) != 0 && !err) {
        err = terminalError("sigaction");
      }
      installed_[i] = false;
    }
    return err;
  }

 private:
  int fd_;
  bool off_ = false;
  struct sigaction previous_[std::size(kEndingSignals)] {};
  bool installed_[std::size(kEndingSignals)] = {};
};

/// Moves `line` into a buffer twice its size, wiping the old one, so no copy is left behind.
void grow(std::string& line) {
  std::string larger(line.size() * 2, '\0');
  std::memcpy(larger.data(), line.data(), line.size());
  wipe(line);
  line.swap(larger);
}

/// One line of `fd` without its line feed, or what came before the end of input.
process::Result<std::string> readLine(int fd) {
  std::string line(kTerminalLine, '\0');
  size_t have = 0;
  for (;;) {
    if (have == line.size()) grow(line);
    process::Result<size_t> n = readSome(fd, line.data() + have, line.size() - have);
    if (!n.ok()) {
      wipe(line);
      return n.error();
    }
    if (n.value() == 0) break;
    auto* lf = static_cast<char*>(std::memchr(line.data() + have, '\n', n.value()));
    have += n.value();
    if (lf != nullptr) {
      have = static_cast<size_t>(lf - line.data());
      break;
    }
  }
  // The line feed and anything after it are not part of the value, and must not stay behind.
  sodium_memzero(line.data() + have, line.size() - have);
  line.resize(have);
  return line;
}

}  // namespace

process::Result<std::string> readPlainValue(int fd, int promptFd) {
  if (::isatty(fd) == 0) return readAll(fd);
  EchoOff echo(fd);
  if (process::MaybeError err = echo.begin()) return *err;
  // A prompt that cannot be shown does not stop a person who knows what to type.
  (void)process::FdWriter(promptFd, "the prompt").write(kValuePrompt);
  process::Result<std::string> line = readLine(fd);
  if (process::MaybeError err = echo.end()) {
    if (line.ok()) wipe(line.value());
    return *err;
  }
  return line;
}

}  // namespace sealedexec
