#pragma once

#include <signal.h>

#include "process/error.h"

namespace sealedexec {

/// A terminal that does not echo while a secret is typed at it, after a prompt. Only the line
/// feed is echoed, so the cursor moves on. One at a time in a process, used by one thread.
///
/// While echo is off:
/// - a signal that would end the process and can be caught (the keyboard's, a kill, a timer's, a
///   limit's, a broken pipe's) first restores the terminal's settings, then ends the process as
///   it would have;
/// - Ctrl-Z (SIGTSTP) restores the settings and stops the process as it would have; once it is
///   continued, echo goes off again and the prompt is shown again;
/// - continuing after any other stop (SIGCONT) turns echo off again, and shows the prompt again
///   when it finds the terminal echoing.
/// A signal that the caller ignored stays ignored and is not handled.
class QuietTerminal {
 public:
  /// The terminal `fd`, the prompt `prompt` shown on `promptFd`.
  QuietTerminal(int fd, int promptFd, const char* prompt);
  QuietTerminal(const QuietTerminal&) = delete;
  QuietTerminal& operator=(const QuietTerminal&) = delete;
  ~QuietTerminal() { (void)end(); }

  /// Turns echo off, discarding what was typed before (it was not meant as the secret), and shows
  /// the prompt. A prompt that cannot be shown is no failure: a person who knows what to type is
  /// not stopped. The error names the failing call and carries the system's text; the terminal
  /// and the signals are then as they were.
  process::MaybeError begin();

  /// Discards what is still pending at the terminal, so that lines typed or pasted after the
  /// secret never reach whoever reads the terminal next, and puts the settings and the signals
  /// back. Does nothing when echo is not off. The error names the failing call.
  process::MaybeError end();

 private:
  process::MaybeError restoreSignals();

  int fd_;
  bool off_ = false;
  struct sigaction previous_[NSIG] {};
  bool installed_[NSIG] = {};
};

}  // namespace sealedexec
