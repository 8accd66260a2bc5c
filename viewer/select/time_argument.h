#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "viewer/input/stamp_parser.h"
#include "viewer/select/time_window.h"

namespace viewer {

/// The zone of a TIME given without an offset: the zone the view shows its times in.
enum class TimeZoneChoice { kUtc, kLocal };

/// A duration of one or more number-and-unit parts, largest first or not, blanks allowed between
/// them ("2h30m", "90s", "1.5s", "2h 30min", "10 minutes"). Units: ns (nsec), us (usec, µs), ms
/// (msec), s (sec, secs, second, seconds), m (min, mins, minute, minutes), h (hr, hrs, hour,
/// hours), d (day, days), w (week, weeks), M (month, months: 30.44 days), y (year, years: 365.25
/// days). Nanoseconds; nothing when it is not one or overflows.
std::optional<int64_t> parseDuration(std::string_view text);

/// A --since or --until TIME:
///   the stamp's form or RFC 3339, "2026/12/16 09:30:00.5", "2026-12-16T09:30:00Z", a blank or
///     "T" between date and time, its seconds and decimals optional, then optionally an offset,
///     "Z", "+01:00" or "+0100", after a blank or not (what --time=utc, local and iso show);
///   a date alone, "2026/12/16" or "2026-12-16": its midnight;
///   "HH:MM[:SS[.nnn]]", an offset allowed: that time today;
///   "now"; "today", "yesterday", "tomorrow": the midnight that starts the day;
///   "-DURATION", "DURATION" or "DURATION ago": that long before `now`;
///   "+DURATION": that long after the record's first line.
/// A time without an offset is in `zone`: local time as TZ gives it (of two moments with the
/// same local time, where the clock is set back, the earlier; a time the clock skips is read
/// with the offset before the change), or UTC.
std::optional<TimePoint> parseTime(std::string_view text, Instant now, TimeZoneChoice zone = TimeZoneChoice::kUtc);

/// The forms a TIME takes, for the message that refuses one.
inline constexpr std::string_view kTimeForms =
    "give 2026/12/16 09:30[:00.5], 2026-12-16T09:30:00 or a date, each with or without +01:00, +0100 "
    "or Z; 18:02[:05] for today; now, today, yesterday; 10m, -10m or '10 min ago' before now; +90s "
    "after the first line";

}  // namespace viewer
