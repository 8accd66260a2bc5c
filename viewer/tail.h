#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "process/error.h"
#include "viewer/byte_source.h"
#include "viewer/inputs.h"
#include "viewer/line_head.h"
#include "viewer/lines_source.h"
#include "viewer/stamp_parser.h"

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

/// Starts the inputs' reading over at offsets of their files.
class Placement {
 public:
  /// Makes each input read on from `offsets[i]` of its file, as if the file began there, with
  /// the stamp of the line before for a damaged line at its start.
  process::MaybeError place(std::vector<std::unique_ptr<Input>>& inputs, const std::vector<uint64_t>& offsets);
  /// Makes each input read only the lines `lines[i]` of its file (see LinesSource).
  void placeLines(std::vector<std::unique_ptr<Input>>& inputs, std::vector<std::vector<LinesSource::Line>> lines);
  /// The stamp of the line before where input i starts, if it has one.
  const std::optional<LineHead>& stampBefore(size_t i) const { return before_[i]; }

 private:
  std::vector<std::unique_ptr<OffsetSource>> sources_;
  std::vector<std::optional<LineHead>> before_;
  std::vector<std::unique_ptr<LinesSource>> lineSources_;
};

}  // namespace viewer
