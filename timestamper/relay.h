#pragma once

#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "process/error.h"
#include "process/unique_fd.h"
#include "timestamper/line_scanner.h"
#include "timestamper/outputter.h"
#include "timestamper/stamp_clock.h"
#include "timestamper/stream_writer.h"

namespace timestamper {

/// How long relaying goes on, once the child has ended, for what its pipes did not yet hold then.
inline constexpr std::chrono::seconds kGracePeriod{1};

/// One of the child's streams as the relay reads it.
struct RelayStream {
  const char* name;                      ///< "output" or "error", for the read-failure message
  int in;                                ///< read end of the child's pipe; never closed
  std::shared_ptr<Outputter> outputter;  ///< where its pieces go, shared with its writer
};

/// How relaying ended.
struct RelayOutcome {
  process::MaybeError werr;  ///< the child's end, as waiting for it told
  std::chrono::steady_clock::time_point reapedAt;  ///< when the child was reaped
  /// A destination stopped taking data: its writer was given up and left running on what it
  /// shares, which the caller must not take from it. The process is to end now.
  bool stalled = false;
  /// The reader of the tool's own output or error went (Error::brokenPipe): relaying ended at
  /// once, the child neither waited for nor its end looked at, the writers left running. The
  /// tool is to end now, by SIGPIPE, writing nothing more.
  process::MaybeError outputGone;
};

/// Relays both of a child's streams from one reader, the calling thread: it waits on both pipes
/// (level-triggered, one event per wait, so that the streams are read in the order their pipes
/// became readable), stamps each read (StampClock), cuts it into pieces and hands them to that
/// stream's writer (StreamWriter). A stream whose writer holds all its batches leaves the wait
/// until the writer gives one back, so a stuck destination never holds the other stream.
///
/// Once the child has ended, what its pipes held then is relayed in full however long the writes
/// take; what comes later, only until the grace period is over. A line left open then is closed
/// with a LF, as at the end of input. A writer is given up only when its destination, a pipe,
/// socket or terminal, has taken nothing and has not been writable for kStallLimit; one writing to
/// a regular file is waited for. A stream given up is told in one log line with the bytes it lost.
class Relay {
 public:
  /// Makes what the reader waits with. The error text is the system's.
  static process::Result<std::unique_ptr<Relay>> make(RelayStream output, RelayStream error);

  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;
  ~Relay();

  /// Relays the streams of child `pid`, started just now, until they and the child have ended,
  /// or until the tool's own output has lost its reader (RelayOutcome::outputGone).
  RelayOutcome run(pid_t pid);

 private:
  using Clock = std::chrono::steady_clock;

  /// One stream's reading, cutting and hand-over.
  struct Stream {
    Stream(RelayStream setup, const std::shared_ptr<const WakeUp>& wake);

    RelayStream setup;
    StreamWriter writer;
    LineScanner scanner;
    std::unique_ptr<char[]> buffer;  // made at the first read
    size_t pendingAt = 0;            // the read's bytes still to cut: [pendingAt, pendingEnd)
    size_t pendingEnd = 0;
    timespec pendingStamp{};
    PieceBatch* batch = nullptr;  // the batch being filled, the reader's own
    bool inWaitSet = false;
    bool inputEnded = false;     // nothing more is read: end of input, read failure, grace over
    bool finishPending = false;  // the last line is still to close, then the writer
    bool closed = false;         // the writer has all there is
    bool givenUp = false;
    uint64_t owed = 0;  // bytes still in the pipe of those it held at the child's end
    process::MaybeError readError;
    // The stall watch: the figures last seen, and since when the destination has taken nothing.
    Outputter::Progress seen;
    std::optional<Clock::time_point> stuckSince;
  };

  Relay(RelayStream output, RelayStream error, process::UniqueFd poll, std::shared_ptr<WakeUp> wake);

  void watchChild(pid_t pid);
  bool childHasEnded(pid_t pid) const;
  void takeChildEnd(pid_t pid);
  /// Waits until `deadline` at most for one event, handing cut pieces over first once nothing is
  /// ready: what it stands for (a stream's index, kWakeEvent, kChildEvent), none at the deadline.
  std::optional<uint64_t> nextEvent(std::optional<Clock::time_point> deadline);
  void read(Stream& s);
  /// Cuts what is pending and hands over full batches while the writer has batches free.
  void advance(Stream& s);
  void endInput(Stream& s);
  /// Whether a stream has pieces cut and not yet handed over.
  bool haveCutPieces() const;
  /// Hands each stream's cut pieces to its writer.
  void handOverCut();
  void updateWaitSet(Stream& s);
  void watchForStalls(Clock::time_point now);
  void giveUp(Stream& s);
  /// The relayed size of what is left of a stream given up: the read not yet cut, and what the
  /// pipe still held of what it held at the child's end.
  uint64_t stampedRest(Stream& s);
  bool allDone() const;
  /// The broken-pipe error of either writer, once one has lost its reader.
  process::MaybeError outputGone() const;
  void logLoss(const Stream& s, uint64_t bytes) const;

  std::array<Stream, 2> streams_;
  process::UniqueFd poll_;  // the event poll over both pipes, the wake-up and the child
  std::shared_ptr<WakeUp> wake_;
  process::UniqueFd childFd_;   // a pidfd for the child; -1: its end is looked for at each tick
  process::UniqueFd reserved_;  // holds a descriptor's place for childFd_ until the child exists
  StampClock clock_;
  std::optional<Clock::time_point> graceEnd_;  // set at the child's end
  process::MaybeError werr_;
  Clock::time_point reapedAt_;
  std::array<uint64_t, 2> lost_{};  // bytes not written of each stream given up
  process::MaybeError goneAtGiveUp_;  // the LF that closed a given-up stream's line found no reader
};

}  // namespace timestamper
