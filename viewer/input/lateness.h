#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "viewer/input/instant.h"

namespace viewer {

/// How late the lines of a followed input are written after their stamps, as the estimate that a
/// line still to come is weighed against: the 99th percentile of the last kRecent lines' (the
/// largest while there are fewer than 100), so that one slow moment counts only while it is among
/// the slowest hundredth of what is recent.
class Lateness {
 public:
  static constexpr size_t kRecent = 256;

  /// A line was written `nanos` after its stamp; `at` is when that was seen.
  void observe(int64_t nanos, Instant at);
  /// The estimate at `at`; nothing before the first line.
  std::optional<int64_t> estimate(Instant at) const;

 private:
  std::array<int64_t, kRecent> recent_{};
  size_t count_ = 0;  // lines observed, of which the last kRecent are in recent_
  int64_t estimate_ = 0;
};

}  // namespace viewer
