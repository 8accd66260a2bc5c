#include "viewer/select/time_argument.h"

#include <time.h>

#include <algorithm>
#include <limits>
#include <string>

namespace viewer {
namespace {

constexpr int64_t kSecond = 1000000000;
constexpr int64_t kMinute = 60 * kSecond;
constexpr int64_t kHour = 60 * kMinute;
constexpr int64_t kDay = 24 * kHour;

bool digit(char c) { return c >= '0' && c <= '9'; }
bool blank(char c) { return c == ' ' || c == '\t'; }

/// The nanoseconds of the unit named `name`.
std::optional<int64_t> unitNamed(std::string_view name) {
  struct Unit {
    std::string_view name;
    int64_t nanos;
  };
  static constexpr Unit kUnits[] = {
      {"ns", 1}, {"nsec", 1}, {"us", 1000}, {"usec", 1000}, {"\u00b5s", 1000}, {"\u03bcs", 1000},
      {"ms", 1000000}, {"msec", 1000000},
      {"s", kSecond}, {"sec", kSecond}, {"secs", kSecond}, {"second", kSecond}, {"seconds", kSecond},
      {"m", kMinute}, {"min", kMinute}, {"mins", kMinute}, {"minute", kMinute}, {"minutes", kMinute},
      {"h", kHour}, {"hr", kHour}, {"hrs", kHour}, {"hour", kHour}, {"hours", kHour},
      {"d", kDay}, {"day", kDay}, {"days", kDay}, {"w", 7 * kDay}, {"week", 7 * kDay}, {"weeks", 7 * kDay},
      // A month and a year on average, as journalctl counts them.
      {"M", 2629800 * kSecond}, {"month", 2629800 * kSecond}, {"months", 2629800 * kSecond},
      {"y", 31557600 * kSecond}, {"year", 31557600 * kSecond}, {"years", 31557600 * kSecond},
  };
  for (const Unit& unit : kUnits) {
    if (unit.name == name) return unit.nanos;
  }
  return std::nullopt;
}

size_t skipBlanks(std::string_view text, size_t at) {
  while (at < text.size() && blank(text[at])) ++at;
  return at;
}

/// A date and time of day as written, before any zone is applied.
struct Civil {
  int year = 0, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  int32_t nanos = 0;
};

/// Reads `width` digits at `at`, or fails.
bool digits(std::string_view text, size_t at, size_t width, int& value) {
  if (text.size() < at + width) return false;
  value = 0;
  for (size_t i = at; i < at + width; ++i) {
    if (!digit(text[i])) return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

tm tmOf(const Civil& c) {
  tm t{};
  t.tm_year = c.year - 1900;
  t.tm_mon = c.month - 1;
  t.tm_mday = c.day;
  t.tm_hour = c.hour;
  t.tm_min = c.minute;
  t.tm_sec = c.second;
  return t;
}

bool sameCivil(const tm& t, const Civil& c) {
  return t.tm_year == c.year - 1900 && t.tm_mon == c.month - 1 && t.tm_mday == c.day && t.tm_hour == c.hour &&
         t.tm_min == c.minute && t.tm_sec == c.second;
}

/// The seconds since the epoch of `c` read in UTC, or nothing when it is no real date and time
/// (a February 30, a second of 60): timegm moves such fields on, which tells them.
std::optional<int64_t> utcSeconds(const Civil& c) {
  tm t = tmOf(c);
  const time_t seconds = ::timegm(&t);
  if (!sameCivil(t, c)) return std::nullopt;
  return int64_t{seconds};
}

/// The local zone's offset east of UTC at `seconds`.
int64_t localOffsetAt(int64_t seconds) {
  const auto t = static_cast<time_t>(seconds);
  tm local{};
  if (::localtime_r(&t, &local) == nullptr) return 0;
  return local.tm_gmtoff;
}

/// The seconds since the epoch of `c` read in the local zone.
std::optional<int64_t> localSeconds(const Civil& c) {
  const std::optional<int64_t> asUtc = utcSeconds(c);
  if (!asUtc) return std::nullopt;
  // The offset in force is one of those a day around it; of two that give the same local time
  // (a clock set back), the earlier moment.
  std::optional<int64_t> found;
  for (const int64_t around : {-86400, 0, 86400}) {
    const int64_t candidate = *asUtc - localOffsetAt(*asUtc + around);
    const auto t = static_cast<time_t>(candidate);
    tm local{};
    if (::localtime_r(&t, &local) != nullptr && sameCivil(local, c) && (!found || candidate < *found)) {
      found = candidate;
    }
  }
  if (found) return found;
  // A time the clock skipped, read as though it had not changed yet.
  return *asUtc - localOffsetAt(*asUtc - 86400);
}

/// The civil date of the day `days` after the one `seconds` falls on, in the local zone or
/// `offset` seconds east of UTC.
Civil dayOf(int64_t seconds, std::optional<int64_t> offset, int days) {
  const auto t = static_cast<time_t>(offset ? seconds + *offset : seconds);
  tm date{};
  if (offset || ::localtime_r(&t, &date) == nullptr) ::gmtime_r(&t, &date);
  date.tm_mday += days;
  date.tm_hour = 12;  // far from any clock change, for the move by days
  (void)::timegm(&date);
  Civil c;
  c.year = date.tm_year + 1900;
  c.month = date.tm_mon + 1;
  c.day = date.tm_mday;
  return c;
}

/// "YYYY/MM/DD" or "YYYY-MM-DD" at the start of `text`.
bool date(std::string_view text, Civil& c) {
  const char separator = text.size() >= 10 ? text[4] : '\0';
  return (separator == '/' || separator == '-') && digits(text, 0, 4, c.year) && digits(text, 5, 2, c.month) &&
         text[7] == separator && digits(text, 8, 2, c.day);
}

/// "H:MM", "HH:MM", then optionally ":SS" and a fraction of one to nine digits, at `at`, which
/// moves past it all.
bool timeOfDay(std::string_view text, size_t& at, Civil& c) {
  const size_t hourDigits = at + 1 < text.size() && digit(text[at + 1]) ? 2 : 1;
  if (!digits(text, at, hourDigits, c.hour)) return false;
  at += hourDigits;
  if (at + 3 > text.size() || text[at] != ':' || !digits(text, at + 1, 2, c.minute)) return false;
  at += 3;
  if (at == text.size() || text[at] != ':') return true;
  if (!digits(text, at + 1, 2, c.second)) return false;
  at += 3;
  if (at == text.size() || text[at] != '.') return true;
  ++at;
  size_t count = 0;
  c.nanos = 0;
  while (at < text.size() && digit(text[at])) {
    if (++count > 9) return false;
    c.nanos = c.nanos * 10 + (text[at++] - '0');
  }
  if (count == 0) return false;
  for (size_t i = count; i < 9; ++i) c.nanos *= 10;
  return true;
}

/// What may follow a time: nothing (no offset), or "Z", "+HH:MM" or "+HHMM" (or "-"), after a
/// blank or not. Seconds east of UTC; false when it is something else.
bool offset(std::string_view rest, std::optional<int64_t>& east) {
  east.reset();
  if (rest.empty()) return true;
  if (rest[0] == ' ') rest.remove_prefix(1);
  if (rest == "Z" || rest == "z") {
    east = 0;
    return true;
  }
  int hours = 0;
  int minutes = 0;
  const bool colon = rest.size() == 6 && rest[3] == ':';
  if ((rest.size() != 5 && !colon) || (rest[0] != '+' && rest[0] != '-') || !digits(rest, 1, 2, hours) ||
      !digits(rest, colon ? 4 : 3, 2, minutes) || hours > 23 || minutes > 59) {
    return false;
  }
  east = (hours * 3600 + minutes * 60) * (rest[0] == '-' ? -1 : 1);
  return true;
}

/// The moment of `c`: `east` seconds east of UTC, or in `zone`.
std::optional<Instant> instantOf(const Civil& c, std::optional<int64_t> east, TimeZoneChoice zone) {
  std::optional<int64_t> seconds;
  if (east) {
    seconds = utcSeconds(c);
    if (seconds) *seconds -= *east;
  } else {
    seconds = zone == TimeZoneChoice::kLocal ? localSeconds(c) : utcSeconds(c);
  }
  if (!seconds) return std::nullopt;
  return Instant{*seconds, c.nanos};
}

/// A date, with a time of day and an offset or not; or a time of day alone, today.
std::optional<Instant> parseMoment(std::string_view text, Instant now, TimeZoneChoice zone) {
  Civil c;
  size_t at = 0;
  const bool dated = date(text, c);
  if (dated) {
    if (text.size() == 10) return instantOf(c, std::nullopt, zone);
    if (text[10] != ' ' && text[10] != 'T' && text[10] != 't') return std::nullopt;
    at = 11;
  }
  Civil clock;
  if (!timeOfDay(text, at, clock)) return std::nullopt;
  std::optional<int64_t> east;
  if (!offset(text.substr(at), east)) return std::nullopt;
  if (!dated) {
    const Civil today = dayOf(now.seconds, zone == TimeZoneChoice::kUtc && !east ? 0 : east, 0);
    c.year = today.year;
    c.month = today.month;
    c.day = today.day;
  }
  c.hour = clock.hour;
  c.minute = clock.minute;
  c.second = clock.second;
  c.nanos = clock.nanos;
  return instantOf(c, east, zone);
}

std::optional<Instant> parseDay(std::string_view text, Instant now, TimeZoneChoice zone) {
  int days = 0;
  if (text == "yesterday") {
    days = -1;
  } else if (text == "tomorrow") {
    days = 1;
  } else if (text != "today") {
    return std::nullopt;
  }
  const bool local = zone == TimeZoneChoice::kLocal;
  return instantOf(dayOf(now.seconds, local ? std::nullopt : std::optional<int64_t>(0), days), std::nullopt, zone);
}

/// A duration before `now`: "DURATION" or "DURATION ago".
std::optional<int64_t> durationBefore(std::string_view text) {
  constexpr std::string_view kAgo = "ago";
  if (text.ends_with(kAgo) && text.size() > kAgo.size() && blank(text[text.size() - kAgo.size() - 1])) {
    text.remove_suffix(kAgo.size());
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  }
  return parseDuration(text);
}

}  // namespace

std::optional<int64_t> parseDuration(std::string_view text) {
  if (text.empty() || !digit(text[0])) return std::nullopt;
  int64_t total = 0;
  size_t at = 0;
  while (at < text.size()) {
    int64_t number = 0;
    const size_t first = at;
    while (at < text.size() && digit(text[at])) {
      if (number > (std::numeric_limits<int64_t>::max() - 9) / 10) return std::nullopt;
      number = number * 10 + (text[at] - '0');
      ++at;
    }
    if (at == first) return std::nullopt;
    // A fraction, to the nanosecond of its unit at most: "1.5s", "0.25h".
    int64_t fraction = 0;
    int64_t scale = 1;
    if (at < text.size() && text[at] == '.') {
      const size_t point = ++at;
      while (at < text.size() && digit(text[at])) {
        if (scale < kSecond) {
          fraction = fraction * 10 + (text[at] - '0');
          scale *= 10;
        }
        ++at;
      }
      if (at == point) return std::nullopt;
    }
    at = skipBlanks(text, at);
    const size_t name = at;
    while (at < text.size() && !digit(text[at]) && !blank(text[at]) && text[at] != '.') ++at;
    const std::optional<int64_t> unit = unitNamed(text.substr(name, at - name));
    if (!unit) return std::nullopt;
    if (number > std::numeric_limits<int64_t>::max() / *unit) return std::nullopt;
    // unit / scale first: every unit is a multiple of a billionth of it, or below a microsecond.
    const int64_t part = number * *unit + fraction * (*unit / scale) + fraction * (*unit % scale) / scale;
    if (part < 0 || total > std::numeric_limits<int64_t>::max() - part) return std::nullopt;
    total += part;
    const size_t next = skipBlanks(text, at);
    if (next > at && next == text.size()) return std::nullopt;  // blanks only between parts
    at = next;
  }
  return total;
}

std::optional<TimePoint> parseTime(std::string_view text, Instant now, TimeZoneChoice zone) {
  // localtime_r need not read TZ again by itself.
  if (zone == TimeZoneChoice::kLocal) ::tzset();
  if (text == "now") return TimePoint{false, now, 0};
  if (std::optional<Instant> day = parseDay(text, now, zone)) return TimePoint{false, *day, 0};
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    std::optional<int64_t> duration = parseDuration(text.substr(1));
    if (!duration) return std::nullopt;
    if (text[0] == '+') return TimePoint{true, {}, *duration};
    return TimePoint{false, plusNanos(now, -*duration), 0};
  }
  if (std::optional<Instant> t = parseMoment(text, now, zone)) return TimePoint{false, *t, 0};
  if (std::optional<int64_t> duration = durationBefore(text)) return TimePoint{false, plusNanos(now, -*duration), 0};
  return std::nullopt;
}

}  // namespace viewer
