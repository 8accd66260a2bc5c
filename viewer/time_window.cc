/*
 * Turns --since and --until text into moments or offsets from the first line, and those into the
 * bounds a TimeWindow checks. parseDuration adds up number-and-unit parts in nanoseconds and
 * refuses overflow. parseTime reads a leading sign as a duration before now or after the first
 * line, and otherwise tries parseTimeArgument. A TimeWindow keeps the points it was given and
 * leaves bounds that depend on the first line unset until setFirstLine supplies it, once.
 */
#include "viewer/time_window.h"

#include <limits>
#include <string>

namespace viewer {
namespace {

constexpr int64_t kSecond = 1000000000;

/// The nanoseconds of `unit` at the start of `text`, and its length; nothing when none is.
std::optional<std::pair<int64_t, size_t>> unitAt(std::string_view text) {
  struct Unit {
    std::string_view name;
    int64_t nanos;
  };
  // Longer names first, so that "ms" is not read as "m".
  static constexpr Unit kUnits[] = {{"ms", 1000000}, {"us", 1000}, {"ns", 1},
                                    {"d", 86400 * kSecond}, {"h", 3600 * kSecond}, {"m", 60 * kSecond},
                                    {"s", kSecond}};
  for (const Unit& unit : kUnits) {
    if (text.starts_with(unit.name)) return std::pair{unit.nanos, unit.name.size()};
  }
  return std::nullopt;
}

}  // namespace

std::optional<int64_t> parseDuration(std::string_view text) {
  if (text.empty()) return std::nullopt;
  int64_t total = 0;
  while (!text.empty()) {
    int64_t number = 0;
    size_t at = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      // Refuses a number whose next digit could push number * 10 + 9 past the int64 range.
      if (number > (std::numeric_limits<int64_t>::max() - 9) / 10) return std::nullopt;
      number = number * 10 + (text[at] - '0');
      ++at;
    }
    if (at == 0) return std::nullopt;
    // A fraction, to the nanosecond of its unit at most: "1.5s", "0.25h".
    int64_t fraction = 0;
    int64_t scale = 1;
    if (at < text.size() && text[at] == '.') {
      ++at;
      const size_t first = at;
      while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        // Digits past the ninth are still consumed but dropped, so the fraction never has more
        // than nine digits.
        if (scale < kSecond) {
          fraction = fraction * 10 + (text[at] - '0');
          scale *= 10;
        }
        ++at;
      }
      if (at == first) return std::nullopt;
    }
    std::optional<std::pair<int64_t, size_t>> unit = unitAt(text.substr(at));
    if (!unit) return std::nullopt;
    if (number > std::numeric_limits<int64_t>::max() / unit->first) return std::nullopt;
    // unit / scale first: every unit is a multiple of a billionth of it, or below a microsecond.
    const int64_t part = number * unit->first + fraction * (unit->first / scale) +
                         fraction * (unit->first % scale) / scale;
    // For "1.5s": number 1, fraction 5, scale 10, so part = 1000000000 + 5 * 100000000 + 0 =
    // 1500000000; a negative part means the fraction term wrapped.
    if (part < 0 || total > std::numeric_limits<int64_t>::max() - part) return std::nullopt;
    total += part;
    text.remove_prefix(at + unit->second);
  }
  return total;
}

Instant shifted(Instant t, int64_t nanos) {
  // t.nanos lies in [0, 1e9) and nanos % kSecond in (-1e9, 1e9), so one carry is enough: {5,
  // 200000000} shifted by -500000000 gives rest -300000000, then {4, 700000000}.
  int64_t seconds = t.seconds + nanos / kSecond;
  int64_t rest = t.nanos + nanos % kSecond;
  if (rest < 0) {
    rest += kSecond;
    --seconds;
  } else if (rest >= kSecond) {
    rest -= kSecond;
    ++seconds;
  }
  return {seconds, static_cast<int32_t>(rest)};
}

std::optional<TimePoint> parseTime(std::string_view text, Instant now) {
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    std::optional<int64_t> duration = parseDuration(text.substr(1));
    if (!duration) return std::nullopt;
    // No moment is known yet; the offset waits for the first line's stamp.
    if (text[0] == '+') return TimePoint{true, {}, *duration};
    return TimePoint{false, shifted(now, -*duration), 0};
  }
  if (std::optional<Instant> t = parseTimeArgument(text)) return TimePoint{false, *t, 0};
  // RFC 3339 without its offset is UTC, as stamps are.
  if (text.size() > 10 && text[4] == '-' && !text.ends_with('Z') && !text.ends_with('z')) {
    if (std::optional<Instant> t = parseTimeArgument(std::string(text) + "Z")) return TimePoint{false, *t, 0};
  }
  return std::nullopt;
}

TimeWindow::TimeWindow(std::optional<TimePoint> since, std::optional<TimePoint> until)
    : sinceGiven_(since), untilGiven_(until) {
  needsFirst_ = (since && since->afterFirstLine) || (until && until->afterFirstLine);
  if (since && !since->afterFirstLine) since_ = since->at;
  if (until && !until->afterFirstLine) until_ = until->at;
}

void TimeWindow::setFirstLine(Instant first) {
  // Only the first call sets the bounds; later calls return at once.
  if (!needsFirst_) return;
  needsFirst_ = false;
  if (sinceGiven_ && sinceGiven_->afterFirstLine) since_ = shifted(first, sinceGiven_->offset);
  if (untilGiven_ && untilGiven_->afterFirstLine) until_ = shifted(first, untilGiven_->offset);
}

}  // namespace viewer
