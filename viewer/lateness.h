#pragma once

#include <cstdint>
#include <optional>

#include "viewer/stamp_parser.h"

namespace viewer {

/// Nanoseconds from `earlier` to `later`, held within ±2^62 so that sums of a few stay exact.
int64_t nanosBetween(Instant later, Instant earlier);

/// `t` moved on by `nanos` (not negative).
Instant plusNanos(Instant t, int64_t nanos);

/// How late the lines of a followed input arrive after their stamps, as the estimate that a
/// line still to come is weighed against: the largest lateness seen, halved for each half-life
/// since it was seen, so that one slow moment is forgotten in time.
class Lateness {
 public:
  static constexpr int64_t kHalfLife = int64_t{10} * 1000000000;

  /// A line arrived at `at`, `nanos` after its stamp.
  void observe(int64_t nanos, Instant at);
  /// The estimate at `at`; nothing before the first line.
  std::optional<int64_t> estimate(Instant at) const;

 private:
  int64_t largest_ = 0;
  Instant seen_;
  bool any_ = false;
};

}  // namespace viewer
