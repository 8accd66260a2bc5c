#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "viewer/input/instant.h"

namespace viewer {

/// A --since or --until TIME: a moment, or a duration after the record's first line.
struct TimePoint {
  bool afterFirstLine = false;  ///< "+DURATION": `offset` after the first line's stamp
  Instant at;                   ///< otherwise the moment itself
  int64_t offset = 0;           ///< nanoseconds, for afterFirstLine

  bool operator==(const TimePoint&) const = default;
};

/// The lines --since and --until let through: stamped at or after since, and before until.
class TimeWindow {
 public:
  TimeWindow(std::optional<TimePoint> since, std::optional<TimePoint> until);

  /// Whether the window still needs the first line's stamp.
  bool needsFirstLine() const { return needsFirst_; }
  /// The stamp of the record's first line: fixes the bounds given after it.
  void setFirstLine(Instant first);
  /// Whether a line stamped `t` is inside; the first line asked about fixes the "+DURATION"
  /// bounds when setFirstLine was not called.
  bool contains(Instant t) {
    if (needsFirst_) setFirstLine(t);
    return (!since_ || !(t < *since_)) && (!until_ || t < *until_);
  }
  bool empty() const { return !since_ && !until_ && !needsFirst_; }

 private:
  std::optional<TimePoint> sinceGiven_, untilGiven_;
  std::optional<Instant> since_, until_;
  bool needsFirst_ = false;
};

}  // namespace viewer
