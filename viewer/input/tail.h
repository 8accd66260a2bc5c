#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "process/error.h"
#include "viewer/input/byte_source.h"
#include "viewer/input/line_head.h"
#include "viewer/input/stamp_parser.h"

namespace viewer {

/// The offset in the regular file `fd` of `size` bytes where its last `lines` lines begin, found
/// by reading it backwards from its end: 0 when it has no more lines than that. A last line
/// without LF counts as a line; for 0 lines, the offset right after the last LF.
process::Result<uint64_t> lastLinesStart(int fd, uint64_t size, uint64_t lines);

/// The stamp of the first line of the regular file `fd` that has one, among its first 4096
/// bytes; nothing when none does.
std::optional<Instant> firstStamp(int fd);

/// The stamp of the line at `offset` of the regular file `fd`, if it has one.
std::optional<Instant> stampAt(int fd, uint64_t offset);

/// The stamp of the last line with a valid one before `offset` of the regular file `fd` (the
/// stamp that a damaged line at `offset` takes), read backwards from there; nothing when no line
/// before it has one.
process::Result<std::optional<LineHead>> stampBefore(int fd, uint64_t offset);

/// Whether, of the job.status open as `fd`, some line before `offset` is the end line.
process::Result<bool> endLineBefore(int fd, uint64_t offset);

/// How many LFs the regular file `fd` has before `offset`.
process::Result<uint64_t> linesBefore(int fd, uint64_t offset);

/// Reads a source whose first byte is at `base` of another, so that a record read from the
/// middle of a file looks ahead at the right place.
class OffsetSource final : public ByteSource {
 public:
  OffsetSource(ByteSource& inner, uint64_t base) : inner_(inner), base_(base) {}
  process::Result<size_t> read(char* into, size_t size) override { return inner_.read(into, size); }
  std::optional<process::Result<size_t>> readAt(uint64_t offset, char* into, size_t size) override {
    return inner_.readAt(base_ + offset, into, size);
  }

 private:
  ByteSource& inner_;
  uint64_t base_;
};

}  // namespace viewer
