#pragma once

#include <cstdint>
#include <compare>
#include <optional>
#include <cstring>
#include <string_view>

namespace viewer {

/// A moment in UTC: seconds since the epoch and nanoseconds within the second.
struct Instant {
  int64_t seconds = 0;
  int32_t nanos = 0;

  auto operator<=>(const Instant&) const = default;
};

/// The instant of a stamp "YYYY/MM/DD HH:MM:SS.nnnnnnnnn" (UTC) at the start of `text`, which
/// must hold at least process::kStampLength bytes; nothing when they are not a valid stamp (a
/// digit missing, a month 13, a February 30, a second of 60: the tools never write a leap second).
std::optional<Instant> parseStamp(std::string_view text);

/// parseStamp for a run of stamps, as the lines of a record bring them: the date and time up to
/// the second are converted once for all stamps that share them.
class StampParser {
 public:
  std::optional<Instant> parse(std::string_view text);

 private:
  char upToSecond_[19] = {};  // "YYYY/MM/DD HH:MM:SS" of the last valid stamp
  bool haveSecond_ = false;
  int64_t seconds_ = 0;
};

/// The instant of a --since or --until argument: a stamp with zero to nine decimals, RFC 3339
/// ("2026-12-16T09:30:00.5+01:00", "Z" for UTC), or a date alone ("2026-12-16" or "2026/12/16",
/// its midnight). A time without an offset is UTC, as stamps are.
std::optional<Instant> parseTimeArgument(std::string_view text);

}  // namespace viewer
