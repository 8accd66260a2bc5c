#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "viewer/input/follow_waiter.h"
#include "viewer/input/lateness.h"
#include "viewer/merger.h"
#include "viewer/options.h"

namespace viewer {

/// Runs a merge of inputs that grow (--follow): reads on as they do, opens again a file replaced
/// or emptied by a new run, as `tail -F` does, opens a job file that comes late, and waits.
///
/// A line is shown as soon as its place is certain: once every other input either shows a later
/// stamp (now or in its last line), or has been quiet past the line's stamp (or its arrival, for
/// a stamp ahead of the clock) for as long as that input's lines have lately been written after
/// their stamps: twice the recent lateness (see Lateness), plus kMargin, within kLeastWait and
/// kMostWait, and kUnknownWait while no line has yet been seen to arrive. A file's lateness runs
/// to its time of last change, one grain of the coarse clock that keeps it on: the writer's own
/// delay. At the end of the wait the file is read again anyway, so how late this reader woke does
/// not matter. A followed directory ends once its job.status has its end line and its files are
/// read to their ends.
class FollowLoop final : public Follower {
 public:
  static constexpr std::chrono::nanoseconds kMargin = std::chrono::microseconds(500);
  static constexpr std::chrono::nanoseconds kLeastWait = std::chrono::microseconds(500);
  static constexpr std::chrono::nanoseconds kMostWait = std::chrono::seconds(1);
  static constexpr std::chrono::nanoseconds kUnknownWait = std::chrono::milliseconds(200);

  /// Follows the inputs of `merger`, which from now on runs this loop.
  FollowLoop(Merger& merger, const Options& options);
  ~FollowLoop() override { merger_.followWith(nullptr); }
  FollowLoop(const FollowLoop&) = delete;
  FollowLoop& operator=(const FollowLoop&) = delete;

  int run() override;
  bool sourceComplete(size_t index) const override;
  Flow awaitRest(size_t index) override;

 private:
  using Slot = Merger::Slot;
  /// What following knows of an input besides its merge slot.
  struct Followed {
    Instant base;                 // the current line's stamp, or its arrival when that is earlier
    std::optional<Instant> last;  // the stamp of the last line read
    bool caughtUp = false;        // the input was read to its end once: later lines are live
    bool retiring = false;        // its file was replaced: read to its end before the new one
    Lateness lateness;            // of its live lines
    bool jobEnded = false;        // its directory's job.status has its end line: nothing is to come
  };

  Followed& followed(const Slot& slot) { return followed_[slot.order]; }
  const Followed& followed(const Slot& slot) const { return followed_[slot.order]; }
  /// Reads the slot's next line head, and notes when it came and how late.
  Flow advance(Slot& slot);
  /// Before a followed input is read for more: opens a job file that has come, and starts a file
  /// over when a new run emptied or replaced it, as `tail -F` does.
  Flow refresh(Slot& slot);
  /// After the slot's input opened a file: watches it for growth.
  Flow watchOpened(Slot& slot);
  /// Whether the slot's file was replaced (another file under its name): then it is retiring.
  Flow noticeReplacement(Slot& slot);
  /// Once a replaced file has been read to its end: goes on with the file found in its place.
  Flow takeReplacement(Slot& slot);
  /// Whether some replaced file has been read to its end, so its replacement is due now.
  bool replacementDue() const;
  /// The moment until which the slot's current line waits for the other inputs; nothing when
  /// its place is certain.
  std::optional<Instant> dueTime(const Slot& slot, Instant at) const;
  /// How long a line waits for `other` to show an earlier one.
  int64_t waitFor(const Slot& other, Instant at) const;
  /// Makes the waiter and watches with it the inputs, their directories and the process.
  Flow startWatching();
  /// Reads on in every input that had no more for now, opening again those replaced or emptied.
  Flow readMore();
  /// Shows the lines whose turn has come, in order; `timeout` is how long the next one must wait
  /// for the other inputs (none: no line waits).
  Flow showDue(std::optional<std::chrono::nanoseconds>& timeout);
  /// Whether every input has ended.
  bool allEnded() const;
  /// After a status slot read a line, whether it is the job's end line, which task-chronicle
  /// writes once both streams are complete; if so the slots of its directory are read to their
  /// ends and end.
  void noteJobEnd(const Slot& slot);
  /// The slots of the directory `group` have nothing more to come.
  void endJob(size_t group);
  /// Whether a slot whose job has ended still has bytes to read without waiting.
  bool endedJobToRead() const;
  /// Waits for more of the inputs (and for the watched process), up to `timeout`.
  Flow waitForMore(std::optional<std::chrono::nanoseconds> timeout);

  Merger& merger_;
  const Options& options_;
  std::vector<Slot>& slots_;
  std::vector<Followed> followed_;  // by the slots' order
  std::optional<FollowWaiter> waiter_;
  Lateness lateness_;  // of every input's live lines, for an input that has shown none yet
};

}  // namespace viewer
