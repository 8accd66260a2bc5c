#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "viewer/stamp_parser.h"

namespace viewer {

/// A --since or --until TIME: a moment, or a duration after the record's first line.
struct TimePoint {
  bool afterFirstLine = false;  ///< "+DURATION": `offset` after the first line's stamp
  Instant at;                   ///< otherwise the moment itself
  int64_t offset = 0;           ///< nanoseconds, for afterFirstLine

  bool operator==(const TimePoint&) const = default;
};

/// A duration of one or more number-and-unit parts, largest first or not ("2h30m", "90s",
/// "1d", "1500ms", "1.5s"); units d, h, m, s, ms, us, ns. Nanoseconds; nothing when it is not one or
/// overflows.
std::optional<int64_t> parseDuration(std::string_view text);

/// A TIME argument:
///   a stamp with zero to nine decimals ("2026/12/16 09:30:00.5") or a date ("2026/12/16"), UTC;
///   RFC 3339, with "T" or a blank between date and time, its offset optional (then UTC):
///     "2026-12-16T10:30:00+01:00", "2026-12-16 09:30:00", "2026-12-16";
///   "-DURATION": that long before `now`; "+DURATION": that long after the record's first line.
std::optional<TimePoint> parseTime(std::string_view text, Instant now);

/// `t` moved by `nanos` (either way).
Instant shifted(Instant t, int64_t nanos);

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
