#pragma once

#include <time.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "process/stamp.h"
#include "viewer/line_head.h"
#include "viewer/stamp_parser.h"

namespace viewer {

/// How the time of each line is shown.
enum class TimeFormat { kUtc, kLocal, kIso, kElapsed, kDelta, kNone };

/// The format named `name` ("utc", "local", "iso", "elapsed", "delta", "none").
std::optional<TimeFormat> timeFormatNamed(std::string_view name);

/// Writes the time of each line shown, in one format, into a caller's buffer.
class TimeColumn {
 public:
  /// Room enough for any format: "-9223372036854775808.123456789" or a local stamp and offset
  /// (its year in five digits at most, or "-0001").
  static constexpr size_t kLongest = 40;

  explicit TimeColumn(TimeFormat format) : format_(format) {}

  /// Writes the time of the line `head` into `out` (at least kLongest bytes) and gives its
  /// length. The elapsed and delta forms count from the lines given before, so each line shown
  /// must be given once, in the order shown.
  size_t format(const LineHead& head, char* out) {
    // The stamp as recorded, the default: a copy, without a call.
    if (format_ == TimeFormat::kUtc) {
      std::memcpy(out, head.stamp, process::kStampLength);
      return process::kStampLength;
    }
    return formatOther(head, out);
  }

 private:
  size_t formatOther(const LineHead& head, char* out);
  size_t formatLocal(const LineHead& head, char* out);
  /// formatDifference, the sign and whole seconds made only when they change.
  size_t formatSince(Instant to, Instant from, char* out);

  TimeFormat format_;
  std::optional<Instant> first_;
  Instant previous_;
  time_t localSecond_ = -1;
  bool haveSecond_ = false;
  char upToSecond_[32] = {};  // "YYYY/MM/DD HH:MM:SS." in the local zone
  size_t upToSecondLength_ = 0;
  char offsetText_[6] = {};   // " +hhmm"
  bool haveWhole_ = false;
  bool wholeNegative_ = false;  // the sign and whole seconds of a difference,
  uint64_t wholeSeconds_ = 0;
  char wholeText_[24] = {};     // as "+S." or "-S."
  size_t wholeLength_ = 0;
};

/// Writes the RFC 3339 form of `stamp` ("2026-12-16T09:30:00.123456789Z", kIsoLength bytes).
inline constexpr size_t kIsoLength = process::kStampLength + 1;
void formatIso(std::string_view stamp, char* out);

/// Writes `to - from` as "+S.nnnnnnnnn" or "-S.nnnnnnnnn" and gives its length.
size_t formatDifference(Instant to, Instant from, char* out);

}  // namespace viewer
