#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "process/error.h"
#include "process/stamp.h"
#include "process/unique_fd.h"
#include "viewer/input/stamp_parser.h"

namespace viewer::diff {

/// One line of a side's view, as the comparison writes it.
struct SpooledLine {
  char stamp[process::kStampLength] = {};
  Instant instant;
  uint8_t stream = 0;  ///< a StreamKind
  std::string_view text;  ///< valid until the next read

  std::string_view stampText() const { return {stamp, sizeof stamp}; }
};

/// The lines of one side's view kept in a scratch file of their own (unnamed, in $TMPDIR or
/// /tmp, gone when closed), so that the comparison reads them again in order, both sides in
/// step, without holding them in memory: written once, then read from the start.
class Spool {
 public:
  static constexpr size_t kBuffer = size_t{256} * 1024;

  /// A new, empty scratch file.
  static process::Result<Spool> create();

  /// Adds a line (kept in the buffer until it fills).
  process::MaybeError add(const SpooledLine& line);
  /// Ends the writing and goes back to the start for reading.
  process::MaybeError rewind();
  /// The next line; false at the end.
  process::Result<bool> next(SpooledLine& line);

 private:
  explicit Spool(process::UniqueFd fd);
  process::MaybeError flush();
  /// Makes at least `size` bytes readable at buffer_[begin_]; false when the file has fewer.
  process::Result<bool> need(size_t size);

  process::UniqueFd fd_;
  std::unique_ptr<char[]> buffer_;
  size_t capacity_ = kBuffer;
  std::string longLine_;  // a line longer than the buffer, read whole
  size_t begin_ = 0;
  size_t end_ = 0;
};

}  // namespace viewer::diff
