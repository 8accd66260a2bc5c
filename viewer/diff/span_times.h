#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/input/stamp_parser.h"

namespace viewer::diff {

/// Where the time went between two runs: the aligned lines (equal after masking) cut both runs
/// into spans, from one aligned line to the next; of those, the kMostSpans whose duration changed
/// most (by its size, the earlier first on a tie; by kLeastChange at least) are kept, with the texts (NEW's) of the lines
/// that bound them. Memory is that of the spans kept.
class SpanTimes {
 public:
  static constexpr size_t kMostSpans = 10;
  static constexpr size_t kMostLabel = 60;
  /// Spans whose duration changed less are not listed.
  static constexpr uint64_t kLeastChange = 500000;  // 0.5 ms

  struct Span {
    int64_t oldNanos = 0;
    int64_t newNanos = 0;
    std::string from;  ///< the text of the aligned line the span starts at, escaped and cut
    std::string to;    ///< that of the one it ends at
    uint64_t order = 0;
    uint32_t newLine = 0;  ///< the line of NEW it starts at, from 0

    int64_t change() const { return newNanos - oldNanos; }
  };

  /// The next aligned pair: their instants and NEW's text; `newLine` its place in NEW.
  void aligned(Instant old, Instant now, std::string_view newText, uint32_t newLine);
  /// A line of either run, for the totals.
  void seenOld(Instant at);
  void seenNew(Instant at);

  const std::vector<Span>& spans() const { return spans_; }
  /// From each run's first line to its last; 0 for no line.
  int64_t oldTotal() const;
  int64_t newTotal() const;

 private:
  std::vector<Span> spans_;  // the largest changes, largest first
  bool havePrevious_ = false;
  Instant previousOld_, previousNew_;
  std::string previousText_;
  uint32_t previousLine_ = 0;
  uint64_t count_ = 0;
  std::optional<Instant> oldFirst_, oldLast_, newFirst_, newLast_;
};

}  // namespace viewer::diff
