#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "viewer/stamp_parser.h"

namespace viewer {

/// Nanoseconds from `from` to `to`, 0 when `to` is earlier, saturated for centuries.
int64_t elapsedNanos(Instant from, Instant to);

/// "12.345 s", "3 min 20.5 s", "2 h 5 min": a duration for a person.
std::string durationText(int64_t nanos);

/// Counts lines per time slice and per input across a job, in fixed memory: the slices start
/// kFirstWidth wide from the first line's stamp, and whenever a stamp falls past the last of
/// kSlices slices, each two neighbours become one slice twice as wide. So a 10-second job and a
/// 10-hour one both end with between kSlices / 2 and kSlices slices in use (or fewer for a job
/// shorter than kSlices × kFirstWidth). A stamp before the first one counts in the first slice.
class Timeline {
 public:
  static constexpr size_t kSlices = 512;
  static constexpr int64_t kFirstWidth = 1000000;  // 1 ms

  explicit Timeline(size_t inputs) : inputs_(inputs), counts_(kSlices * inputs), firstRow_(kSlices) {}

  /// Counts row `row` (1 for the page's first) of input `input`, stamped `at`.
  void add(Instant at, size_t input, uint64_t row);

  /// One quiet stretch to mark: from `from` to `to`, the line after it being `row`.
  struct Gap {
    Instant from;
    Instant to;
    uint64_t row;
  };

  /// The strip as inline SVG: per slice a link to its first row around one bar per input
  /// (classes `s0`, `s1`, …, stacked in input order) with a title, the gaps shaded, and a time
  /// axis. The `svg` element carries `data-start` (the first stamp's nanoseconds since the
  /// epoch) and `data-width` (a slice's width in nanoseconds); each slice link carries
  /// `data-slice` and `data-counts` (its lines per input, comma-separated).
  std::string svg(const std::vector<std::string>& marks, const std::vector<Gap>& gaps) const;

  int64_t width() const { return width_; }
  size_t used() const { return used_; }

 private:
  void widen();

  size_t inputs_;
  bool started_ = false;
  Instant start_;
  int64_t width_ = kFirstWidth;
  size_t used_ = 0;               // slices up to the last one that holds a line
  std::vector<uint32_t> counts_;  // [slice * inputs_ + input]
  std::vector<uint64_t> firstRow_;  // 0: none yet
};

}  // namespace viewer
