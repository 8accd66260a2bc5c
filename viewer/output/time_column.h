#pragma once

#include <time.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "process/stamp.h"
#include "viewer/input/line_head.h"
#include "viewer/input/stamp_parser.h"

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
  /// The decimals of a stamp, the nanoseconds.
  static constexpr size_t kDecimals = 9;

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
  /// A line counted from: its instant and its stamp's decimals.
  struct Since {
    Instant instant;
    char decimals[kDecimals];
  };
  static Since sinceOf(const LineHead& head);
  /// Writes the time from `from` to `head` as "+S.nnnnnnnnn" or "-S.nnnnnnnnn" and gives its
  /// length; the sign and whole seconds are made only when they change.
  size_t formatSince(const LineHead& head, const Since& from, char* out);
  /// formatSince when the sign or the whole seconds differ from the last line's: they are made,
  /// then the line is written. A call of its own, so that the way of the other lines, which
  /// makes no call, keeps all it needs in registers.
  [[gnu::noinline]] size_t formatSinceNewWhole(const LineHead& head, const Since& from, char* out);

  TimeFormat format_;
  std::optional<Since> first_;
  Since previous_{};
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

/// Writes (to - from) mod 10^9 as nine digits into `out`, `to` and `from` being nine decimal
/// digits each (a stamp's decimals): digit by digit, without a conversion to a number and back.
[[gnu::always_inline]] inline void subtractDecimals(const char* to, const char* from, char* out) {
  // The last digit alone; what it borrows comes off the eight before it.
  const int last = to[8] - from[8];
  const uint64_t borrow = last < 0 ? 1U : 0U;
  out[8] = static_cast<char>('0' + last + (last < 0 ? 10 : 0));
  if constexpr (std::endian::native == std::endian::little) {
    // The eight digits in the lanes of one word, the least significant lowest: a plain
    // subtraction borrows from lane to lane just where a digit's difference d is negative, and
    // leaves such a lane 256 + d (0xF6 to 0xFF, its high bit set) where the digit is 10 + d.
    uint64_t t = 0;
    uint64_t f = 0;
    std::memcpy(&t, to, sizeof t);
    std::memcpy(&f, from, sizeof f);
    uint64_t lanes = __builtin_bswap64(t) - __builtin_bswap64(f) - borrow;
    lanes -= ((lanes >> 7) & 0x0101010101010101ULL) * (256 - 10);
    const uint64_t digits = __builtin_bswap64(lanes + 0x3030303030303030ULL);
    std::memcpy(out, &digits, sizeof digits);
  } else {
    int carried = static_cast<int>(borrow);
    for (int i = 7; i >= 0; --i) {
      int digit = to[i] - from[i] - carried;
      carried = digit < 0 ? 1 : 0;
      out[i] = static_cast<char>('0' + digit + 10 * carried);
    }
  }
}

}  // namespace viewer
