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
/// writing goes on with the next. Failures are not reported: the relay carries on regardless.
/// Each write to the stream holds the stream's lock, which two outputters of one destination
/// share (`shareStream`), so that neither ever tears a write of the other's.
class Outputter {
 public:
  explicit Outputter(process::Writer& stream, process::Writer* file = nullptr);

  /// Writes the batch; called by one relay thread only.
  void write(const PieceBatch& batch);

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
  bool writing() const { return writing_.load(std::memory_order_relaxed); }

  /// For giving up on a write that does not return: nothing more is written by this outputter
  /// (nor by another that shares its stream), and a line its stream left open gets its LF when
  /// the stream is free (the blocked write is the file's) and takes a byte at once.
  void giveUp();

  process::Writer& stream() const { return stream_; }

 private:
  /// What the writes to one destination of the tool's streams share.
  struct Destination {
    std::mutex lock;        // held for each write
    bool lineOpen = false;  // the last byte it took was not a line end; under `lock`
    std::atomic<bool> givenUp{false};  // nothing more goes to it or to the files after it
  };

  process::WriteResult writeStream(std::string_view bytes);

  process::Writer& stream_;
  process::Writer* file_;
  std::shared_ptr<Destination> destination_;
  std::atomic<bool> writing_{false};
  std::atomic<uint64_t> writes_{0};
};

/// Whether two descriptors are one pipe, socket, file or device.
bool sameDestination(int fd1, int fd2);

}  // namespace timestamper
