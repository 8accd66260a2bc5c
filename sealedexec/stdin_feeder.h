#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "process/error.h"
#include "process/stop_signal.h"
#include "process/thread.h"
#include "process/unique_fd.h"

namespace sealedexec {

/// How long the feeder goes on without progress once the child has ended.
inline constexpr std::chrono::seconds kFeedGrace{1};

/// Writes a text into a child's standard input pipe, then closes the pipe, so the child reads
/// exactly the text and then the end of its input. What the pipe takes at once is written by
/// start(); the rest by a thread of its own. A reader that goes away early (broken pipe) is no
/// failure. Once the child has ended, feeding goes on while the pipe takes data and stops, without
/// a failure, when it has taken nothing for kFeedGrace: a process the child left behind holding
/// its input unread does not keep the tool waiting. SIGPIPE must be ignored by the process.
class StdinFeeder {
 public:
  /// Feeds `text`, which must outlive finish(), into `pipe`, the write end of a pipe of the
  /// tool's own, which the feeder owns and makes non-blocking.
  StdinFeeder(process::UniqueFd pipe, std::string_view text);
  StdinFeeder(const StdinFeeder&) = delete;
  StdinFeeder& operator=(const StdinFeeder&) = delete;
  /// Stops as childEnded() and finish() do.
  ~StdinFeeder();

  /// Starts feeding. Called before the child starts, so that a thread that cannot be started is
  /// a failure while nothing runs yet; the pipe then stays open until finish().
  process::MaybeError start();
  /// Tells the feeder that the child has ended.
  void childEnded();
  /// Waits until the feeding is over and the pipe closed; the write failure, if any.
  process::MaybeError finish();

 private:
  /// Where feeding stands after a run of writes: the pipe took all, is full for now, or feeding
  /// is over.
  enum class Step { kDone, kFull, kOver };

  static void* feed(void* self);
  void feedUntilOver();
  /// Writes what is left until the pipe takes no more for now.
  Step writeWhatFits();
  /// Waits until the pipe takes data or the child's end is told. False when feeding is to stop.
  bool waitForRoom();
  void closePipe();

  process::UniqueFd pipe_;
  std::optional<process::StopSignal> childEnd_;  // raised once the child has ended
  std::string_view text_;
  process::MaybeError err_;
  /// Once the child has ended: since when the pipe has taken nothing.
  std::optional<std::chrono::steady_clock::time_point> quietSince_;
  process::Thread thread_;  // last, so that it is joined before the rest goes
};

}  // namespace sealedexec
