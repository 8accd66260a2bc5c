#include "viewer/input/stamp_parser.h"

#include <cstddef>

#include "process/stamp.h"

namespace viewer {
namespace {

/// Days from 1970-01-01 to the given proleptic Gregorian date.
int64_t daysFromCivil(int64_t year, int month, int day) {
  year -= month <= 2 ? 1 : 0;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

int daysInMonth(int64_t year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

/// Reads `width` digits at `at`, or fails.
bool digits(std::string_view text, size_t at, size_t width, int& value) {
  if (text.size() < at + width) return false;
  value = 0;
  for (size_t i = at; i < at + width; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

struct Fields {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, nanos = 0;
};

/// The instant of checked fields (a second of 60 is not one: the tools never write it, and the
/// stamp of an instant has one form only).
std::optional<Instant> instantOf(const Fields& f) {
  if (f.month < 1 || f.month > 12 || f.day < 1 || f.day > daysInMonth(f.year, f.month)) return std::nullopt;
  if (f.hour > 23 || f.minute > 59 || f.second > 59) return std::nullopt;
  const int64_t secondOfDay = int64_t{f.hour} * 3600 + int64_t{f.minute} * 60 + f.second;
  const int64_t seconds = daysFromCivil(f.year, f.month, f.day) * 86400 + secondOfDay;
  return Instant{seconds, f.nanos};
}

}  // namespace

std::optional<Instant> parseStamp(std::string_view text) {
  // The fixed shape, read without loops over the separators: this runs once per line.
  if (text.size() < process::kStampLength || text[4] != '/' || text[7] != '/' || text[10] != ' ' ||
      text[13] != ':' || text[16] != ':' || text[19] != '.') {
    return std::nullopt;
  }
  Fields f;
  if (!digits(text, 0, 4, f.year) || !digits(text, 5, 2, f.month) || !digits(text, 8, 2, f.day) ||
      !digits(text, 11, 2, f.hour) || !digits(text, 14, 2, f.minute) || !digits(text, 17, 2, f.second) ||
      !digits(text, 20, 9, f.nanos)) {
    return std::nullopt;
  }
  return instantOf(f);
}

std::optional<Instant> StampParser::parseNewSecond(std::string_view text) {
  std::optional<Instant> instant = parseStamp(text);
  if (instant) {
    std::memcpy(upToSecond_, text.data(), sizeof upToSecond_);
    seconds_ = instant->seconds;
    haveSecond_ = true;
  }
  return instant;
}

}  // namespace viewer
