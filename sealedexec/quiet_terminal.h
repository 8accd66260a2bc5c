#pragma once

#include <signal.h>

#include <chrono>
#include <optional>

#include "process/error.h"
#include "sealedexec/reserved_signals.h"

namespace sealedexec {

/// The marks around a pasted block, and the byte they end with.
inline constexpr const char* kPasteStart = "\x1b[200~";
inline constexpr const char* kPasteEnd = "\x1b[201~";
inline constexpr char kPasteMarkEnd = '~';

/// A terminal that does not echo while a secret is typed or pasted at it, after a prompt. Only the
/// line feed is echoed, so the cursor moves on. The terminal is asked to mark pastes
/// (`ESC[?2004h`: a pasted block comes between kPasteStart and kPasteEnd), and a line also ends
/// at kPasteMarkEnd, so that the end of a paste is read as soon as it has come. One at a time in a
/// process, used by one thread.
///
/// While echo is off:
/// - a signal that would end the process (the keyboard's, a kill, a timer's, a limit's, a broken
///   pipe's, the two that the C library keeps for itself) first restores the terminal's settings
///   and turns the paste marks off, then ends the process as it would have; the C library's two
///   are noticed while awaitInput waits, or at end();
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

  /// Waits until the terminal has input (true) or `deadline` has passed (false). The error names
  /// the failing call.
  process::Result<bool> awaitInput(std::optional<std::chrono::steady_clock::time_point> deadline);

  /// Reads and discards what keeps arriving at the terminal, echo still off, until `quiet` has
  /// passed without any: the rest of a paste that a terminal delivers in pieces. The error names
  /// the failing call or is the system's text.
  process::MaybeError discardArriving(std::chrono::milliseconds quiet);

  /// Discards what is still pending at the terminal, so that lines typed or pasted after the
  /// secret never reach whoever reads the terminal next, and puts the settings, the paste marks
  /// and the signals back. Does nothing when echo is not off. The error names the failing call.
  process::MaybeError end();

 private:
  process::MaybeError restoreSignals();

  int fd_;
  bool off_ = false;
  struct sigaction previous_[NSIG] {};
  bool installed_[NSIG] = {};
  ReservedSignals reserved_;
};

}  // namespace sealedexec
