#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "process/writer.h"
#include "timestamper/piece_batch.h"

namespace timestamper {

/// Writes relayed pieces to one of the tool's streams and, in a pair, to a file after it. A piece
/// reaches the file only when the stream took all of it; a failed or torn piece is dropped and
/// writing goes on with the next. Failures are not reported: the relay carries on regardless; but
/// for the loss of the reader of the tool's own output (Error::brokenPipe), on which the tool ends.
/// Each write to the stream holds the stream's lock, which two outputters of one destination
/// share (`shareStream`), so that neither ever tears a write of the other's.
class Outputter {
 public:
  explicit Outputter(process::Writer& stream, process::Writer* file = nullptr);

  /// Writes the batch; called by one relay thread only. Should the stream's reader be gone
  /// (Error::brokenPipe), the write ends there, the file gets nothing of the failed write, and
  /// the error is given for the tool to end by.
  process::MaybeError write(const PieceBatch& batch);

  /// Makes this outputter's stream writes take `other`'s lock: their streams are one pipe,
  /// socket or file.
  void shareStream(const Outputter& other) { destination_ = other.destination_; }

  /// Figures that change whenever a destination takes data: the writes done, and the bytes
  /// still waiting for the reader of each destination where the system tells (a pipe, a
  /// socket, a terminal), which also move while a write is blocked but taken bit by bit.
  struct Progress {
    uint64_t writes = 0;        ///< the writes done
    uint64_t streamUnread = 0;  ///< bytes the stream's reader has not taken yet
    uint64_t fileUnread = 0;    ///< the same for the file, where the system tells
    bool operator==(const Progress&) const = default;
  };
  Progress progress() const;

  /// Whether a write is under way.
  bool writing() const { return writingTo_.load(std::memory_order_relaxed) >= 0; }

  /// Whether the write under way, if any, is to a pipe, socket or terminal that takes nothing now
  /// (polled without POLLOUT). A write to a regular file is never taken as stuck, however slow.
  bool writeIsStuck() const;

  /// What the destination has taken so far of the stream write under way, where the system tells
  /// (a pipe whose other writers are still); else 0.
  uint64_t takenOfWriteUnderWay() const;

  /// For giving up on a write that does not return: nothing more is written by this outputter
  /// (nor by another that shares its stream), and a line its stream left open gets its LF when
  /// the stream is free (the blocked write is the file's) and takes a byte at once. A write to a
  /// regular file that is under way is waited for, so that the file is never cut in a piece.
  /// Gives the error of that LF when it found the reader of the tool's own output gone
  /// (Error::brokenPipe), on which the tool ends.
  process::MaybeError giveUp();

  process::Writer& stream() const { return stream_; }

 private:
  /// What the writes to one destination of the tool's streams share.
  struct Destination {
    std::mutex lock;        // held for each write
    bool lineOpen = false;  // the last byte it took was not a line end; under `lock`
    std::atomic<bool> givenUp{false};  // nothing more goes to it or to the files after it
  };

  process::WriteResult writeStream(std::string_view bytes);
  void writeFile(std::string_view bytes);

  process::Writer& stream_;
  process::Writer* file_;
  bool streamIsPipe_;    // a FIFO: what a write has put in is told by what its reader has not taken
  bool fileIsPollable_;  // a pipe, socket or device: a write may block for want of a reader
  std::shared_ptr<Destination> destination_;
  std::mutex fileLock_;  // held for each file write, so that giving up can wait for one
  std::atomic<int> writingTo_{-1};  // the descriptor of the write under way, -1 for none
  std::atomic<uint64_t> unreadAtStart_{0};  // the stream's unread bytes as its write began
  std::atomic<uint64_t> writes_{0};
};

/// Whether a write to `fd` can wait for a reader: a pipe, socket or character device (a terminal).
bool isPollable(int fd);

/// Whether two descriptors are one pipe, socket, file or device.
bool sameDestination(int fd1, int fd2);

}  // namespace timestamper
