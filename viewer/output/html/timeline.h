#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "viewer/input/instant.h"

namespace viewer {

/// "12.345 s", "3 min 20.5 s", "2 h 5 min": a duration for a person.
std::string durationText(SpanNanos nanos);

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

  /// One stretch to mark: from `from` to `to`, the line after it being `row`.
  struct Gap {
    Instant from;
    Instant to;
    uint64_t row;
  };

  /// What the strip is drawn with besides the counts.
  struct Drawing {
    std::vector<std::string> marks;  ///< each input's mark, for the titles
    std::vector<bool> errors;        ///< the inputs drawn as marks above the strip too
    SpanNanos duration = 0;          ///< from the first stamp to the last: where the axis ends
    std::vector<Gap> gaps;           ///< the quiet stretches to shade
    std::optional<Gap> cut;          ///< the rows left out of the page, `row` the first of them
    uint64_t cutRows = 0;            ///< how many
    /// The link of a row: "#L<row>", or another one for a row that is not on the page.
    std::string (*link)(const void* context, uint64_t row) = nullptr;
    const void* linkContext = nullptr;
  };

  /// The strip as inline SVG: per slice a link to its first row around one bar per input
  /// (classes `s0`, `s1`, …, stacked in input order; at least kLeastBar high, heights on a log
  /// scale) with a title, and a tick above the strip for each slice holding a line of an input
  /// in `errors`; the gaps shaded, the cut span marked, and a time axis up to the duration. The
  /// `svg` element carries `data-start` (the first stamp's nanoseconds since the epoch) and
  /// `data-width` (a slice's width in nanoseconds); each slice link carries `data-slice` and
  /// `data-counts` (its lines per input, comma-separated).
  std::string svg(const Drawing& drawing) const;

  static constexpr int kLeastBar = 3;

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
