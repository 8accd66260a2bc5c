#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "process/error.h"
#include "process/thread.h"
#include "process/unique_fd.h"
#include "timestamper/outputter.h"
#include "timestamper/piece_batch.h"

namespace timestamper {

/// A readiness descriptor that stream writers raise whenever they give a batch back or end, so
/// that the one reader, waiting on its pipes, also wakes for them. Shared with the writers, so it
/// stays open as long as any of them runs.
class WakeUp {
 public:
  /// The error text is the system's.
  static process::Result<std::shared_ptr<WakeUp>> make();
  void raise() const;
  /// Takes back every raise so far; the descriptor then waits again.
  void drain() const;
  int fd() const { return fd_.get(); }

  explicit WakeUp(process::UniqueFd fd) : fd_(std::move(fd)) {}

 private:
  process::UniqueFd fd_;
};

/// Writes one stream's batches on a thread of its own, so that a destination that takes its time
/// holds only its own stream. The reader fills the writer's batches, a bounded number of them, and
/// hands each over; while all of them are with the writer, the reader has none to fill and reads
/// nothing more of that stream. The thread starts with the first batch; where none can start (too
/// many processes for the user), each batch is written by the reader as it is handed over, which
/// loses nothing but lets that stream hold the other.
class StreamWriter {
 public:
  /// Batches per stream: one being written while the reader fills the other.
  static constexpr size_t kBatches = 2;

  StreamWriter(std::shared_ptr<Outputter> outputter, std::shared_ptr<const WakeUp> wake, size_t batchLimit);
  StreamWriter(const StreamWriter&) = delete;
  StreamWriter& operator=(const StreamWriter&) = delete;
  /// Waits for the thread, unless abandoned.
  ~StreamWriter() = default;

  /// A batch to fill, empty, the reader's until handed over; null while every batch is with the writer.
  PieceBatch* takeFreeBatch();
  /// Hands over a batch from `takeFreeBatch`, filled.
  void submit(PieceBatch* batch);
  /// No more batches: the writer ends once it has written those it has.
  void close();
  /// Whether the writer has written every batch and ended (true for one that never had any).
  bool done() const;
  /// The error of a write that found the reader of the tool's own output gone (Error::brokenPipe),
  /// once one has; the writer then raised the wake-up. The tool is to end without writing more.
  process::MaybeError outputGone() const;
  /// The bytes handed over and not yet written, but for what the destination has taken of a write
  /// that is under way, where the system tells (a pipe).
  uint64_t unwritten() const;

  Outputter& outputter() const { return *shared_->outputter; }

  /// Waits for the thread to end.
  void join();
  /// Leaves a thread that does not end running on its own, for a process about to end: it keeps
  /// what it shares with the reader until it ends.
  void abandon();

 private:
  /// What the reader and the thread share; the thread holds it too.
  struct Shared {
    std::shared_ptr<Outputter> outputter;
    std::shared_ptr<const WakeUp> wake;
    std::array<PieceBatch, kBatches> batches;
    std::mutex lock;
    std::condition_variable handedOver;
    std::deque<PieceBatch*> queue;  // to write, oldest first; under lock
    std::vector<PieceBatch*> free;  // to fill; under lock
    bool closed = false;            // under lock
    std::atomic<bool> ended{false};
    /// The reader waits for this writer: for a batch (it found none free) or for its end (it
    /// has closed it). Only then does the writer raise the wake-up.
    std::atomic<bool> awaited{false};
    std::atomic<uint64_t> submitted{0};  // bytes handed over
    std::atomic<uint64_t> written{0};    // bytes of batches written
    std::atomic<bool> outputGone{false};  // set once `gone` holds the error
    process::MaybeError gone;             // under lock

    Shared(std::shared_ptr<Outputter> out, std::shared_ptr<const WakeUp> w, size_t limit);
    /// Writes `batch` and gives it back.
    void write(PieceBatch* batch);
  };

  static void* run(void* shared);
  bool startThread();

  std::shared_ptr<Shared> shared_;
  enum class Mode { kIdle, kThread, kInPlace } mode_ = Mode::kIdle;
  process::Thread thread_;  // last, so that it is joined before the rest goes
};

}  // namespace timestamper
