#include "viewer/input/lateness.h"

#include <algorithm>

namespace viewer {
void Lateness::observe(int64_t nanos, Instant) {
  recent_[count_ % kRecent] = std::max<int64_t>(nanos, 0);
  ++count_;
  // Worked out once per line, so that the many looks at it between lines cost nothing.
  const size_t held = std::min(count_, kRecent);
  std::array<int64_t, kRecent> sorted = recent_;
  const size_t rank = (held * 99 + 99) / 100 - 1;  // the nearest rank, ceil(0.99 n), from 1
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(rank),
                   sorted.begin() + static_cast<std::ptrdiff_t>(held));
  estimate_ = sorted[rank];
}

std::optional<int64_t> Lateness::estimate(Instant) const {
  if (count_ == 0) return std::nullopt;
  return estimate_;
}

}  // namespace viewer
