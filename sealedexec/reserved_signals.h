#pragma once

#include "process/error.h"

namespace sealedexec {

/// The two signals below SIGRTMIN (32 and 33) that the C library keeps for its own threads. Its
/// sigaction, sigprocmask and sigaddset refuse them, so no handler of ours can be installed for
/// them, yet by default each ends the process. While held, those of the two whose action is the
/// default are blocked and reported on a descriptor instead, so that the holder can put things
/// right before it lets them go and the signal ends the process as it would have. For a process
/// of one thread; one holder at a time.
class ReservedSignals {
 public:
  ReservedSignals() = default;
  ReservedSignals(const ReservedSignals&) = delete;
  ReservedSignals& operator=(const ReservedSignals&) = delete;
  ~ReservedSignals() { (void)release(); }

  /// Blocks the signals and opens the descriptor that becomes readable once one of them is
  /// pending. The error names the failing call; nothing is held then.
  process::MaybeError hold();

  /// The descriptor to wait on beside the input (close-on-exec), -1 when nothing is held.
  int fd() const { return fd_; }

  /// Unblocks them again: one that arrived while held ends the process here. Does nothing when
  /// nothing is held. The error names the failing call.
  process::MaybeError release();

 private:
  int fd_ = -1;
  unsigned long blocked_ = 0;
};

}  // namespace sealedexec
