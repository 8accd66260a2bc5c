#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "process/error.h"
#include "process/stop_signal.h"
#include "process/thread.h"
#include "timestamper/outputter.h"

namespace timestamper {

/// How long relaying goes on, once the stop signal has been taken, for what the pipe did not
/// yet hold at the child's end.
inline constexpr std::chrono::seconds kGracePeriod{1};

/// What one stream's relay works on. The relay shares the outputter and the stop signal, so
/// that they last as long as its thread, even one that is left running (`abandon`).
struct RelaySetup {
  const char* name;                                 ///< "output" or "error", for the read-failure message
  int in;                                           ///< read end of the child's pipe; never closed
  std::shared_ptr<Outputter> outputter;             ///< where the pieces go
  std::shared_ptr<const process::StopSignal> stop;  ///< raised once the child has ended
};

/// One stream relayed by a thread of its own: it reads the pipe, cuts and stamps lines, and
/// writes every whole piece it has before it waits again. It ends at the end of the input, or
/// after the stop signal: what the pipe held at the child's end is relayed in full, however long
/// the writes take; what comes later, only until the grace period after the signal is over.
/// A line left open then is closed with a LF, as at the end of input.
///
/// A relay starts held: its thread exists, but it reads nothing until it is released. So both
/// relays of a child can be made before the child, and a relay that cannot be made never leaves
/// a child unwatched.
class Relay {
 public:
  /// Starts the relay's thread, held. The error text is the system's.
  static process::Result<std::shared_ptr<Relay>> start(const RelaySetup& setup);

  /// Lets the relay read.
  void release();
  /// Ends a relay that was not released, having read and written nothing, and waits for it.
  void cancel();

  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;
  /// A relay is joined before it goes, unless abandoned.
  ~Relay() = default;

  /// Notes what the child's pipe holds now, at the child's end, as owed: the relay writes all of
  /// it, however long that takes. Called before the stop signal is raised.
  void oweWhatThePipeHolds();

  /// Waits for the relay to end.
  void join();
  /// Waits at most `wait` for the relay to end; true once it has ended.
  bool joinWithin(std::chrono::milliseconds wait);
  /// Leaves a relay that does not end running on its own, for a process about to end: its thread
  /// keeps the relay, and with it all the relay uses, until it ends.
  void abandon();

 private:
  using Clock = std::chrono::steady_clock;
  /// Where relaying stands once the stop signal is taken.
  struct AfterStop {
    std::optional<Clock::time_point> deadline;  ///< the end of the grace period; none before
    size_t owed = 0;  ///< bytes still in the pipe of those it held at the child's end
  };

  /// Where a relay stands before it reads.
  enum class Gate { kHeld, kReleased, kCancelled };

  explicit Relay(const RelaySetup& setup) : setup_(setup) {}
  /// The thread's body; `self` is the thread's own share of the relay, a std::shared_ptr<Relay>
  /// made for it and dropped at the end.
  static void* run(void* self);
  /// Waits until the relay is released or cancelled; true when released.
  bool awaitRelease();
  void open(Gate to);
  void relay();
  /// Waits until there is something to read; false once the grace period is over or the wait
  /// failed (`waitError` then set). Takes the stop signal on the way.
  bool awaitInput(AfterStop& after, int& waitError);
  /// Reads from the pipe, counting what it took.
  process::Result<size_t> readCounted(char* buffer, size_t size);
  void logReadFailure(const process::Error& err) const;

  RelaySetup setup_;
  std::mutex gateLock_;
  std::condition_variable gateMoved_;
  Gate gate_ = Gate::kHeld;  // under gateLock_
  std::mutex readLock_;  // held for each read, so that a count of owed bytes misses none
  uint64_t taken_ = 0;   // bytes read from the pipe; under readLock_
  uint64_t owedUpTo_ = 0;  // what `taken_` reaches once the owed bytes are read; under readLock_
  process::Thread thread_;  // last, so that it is joined before the rest goes
};

}  // namespace timestamper
