#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "process/error.h"

namespace viewer {

/// Where a record's bytes come from.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  /// Reads up to `size` bytes into `into`: how many, 0 at the end (for now, when following).
  virtual process::Result<size_t> read(char* into, size_t size) = 0;
  /// Reads up to `size` bytes at `offset` without moving on, for a look ahead; nothing when the
  /// source cannot (a pipe).
  virtual std::optional<process::Result<size_t>> readAt(uint64_t offset, char* into, size_t size) {
    (void)offset, (void)into, (void)size;
    return std::nullopt;
  }
};

/// A descriptor the source does not own. An error is the system's text alone; the caller names the
/// input.
class FdSource final : public ByteSource {
 public:
  /// How many of the first bytes read are kept, to tell a file that a new run wrote over.
  static constexpr size_t kStartBytes = 64;

  /// `seekable`: a regular file, which may be read ahead at an offset. `pollFirst`: a read that
  /// would wait gives 0 bytes instead (a pipe that is followed among other inputs); `ended` then
  /// tells the end apart.
  FdSource(int fd, bool seekable, bool pollFirst = false) : fd_(fd), seekable_(seekable), pollFirst_(pollFirst) {}

  process::Result<size_t> read(char* into, size_t size) override;
  std::optional<process::Result<size_t>> readAt(uint64_t offset, char* into, size_t size) override;
  /// Whether a read found the end of the input.
  bool ended() const { return ended_; }

  /// For a followed regular file: whether what was read is no longer what the file holds, so that
  /// a new run has started it over: it is shorter than what was read, or its first bytes (up to
  /// kStartBytes, the first stamp among them) differ from those read, as after a rewrite to the
  /// same size or longer. A change of its times or attributes alone (touch, chmod) is none.
  process::Result<bool> startedOver();
  /// Reads from the start again, as from a new file.
  process::MaybeError rewind();
  /// For a regular file: reads on from `offset`, as if all before it had been read (its first
  /// bytes taken from the file), so that a start in the middle is not a new run.
  process::MaybeError startAt(uint64_t offset);

 private:
  int fd_;
  bool seekable_;
  bool pollFirst_;
  bool ended_ = false;
  uint64_t position_ = 0;  // bytes read since the start
  std::string start_;      // the first bytes read, up to kStartBytes
};

}  // namespace viewer
