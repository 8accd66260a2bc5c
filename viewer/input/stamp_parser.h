#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <cstring>
#include <string_view>

#include "viewer/input/instant.h"

namespace viewer {

/// The instant of a stamp "YYYY/MM/DD HH:MM:SS.nnnnnnnnn" (UTC) at the start of `text`, which
/// must hold at least process::kStampLength bytes; nothing when they are not a valid stamp (a
/// digit missing, a month 13, a February 30, a second of 60: the tools never write a leap second).
std::optional<Instant> parseStamp(std::string_view text);

/// parseStamp for a run of stamps, as the lines of a record bring them: the date and time up to
/// the second are converted once for all stamps that share them.
class StampParser {
 public:
  std::optional<Instant> parse(std::string_view text) {
    if (text.size() < kLength) return std::nullopt;
    // The stamps of a record share their second in long runs: "YYYY/MM/DD HH:MM:SS." compared
    // as three words, then the nine decimals.
    const char* at = text.data();
    if (haveSecond_ && load<uint64_t>(at) == load<uint64_t>(upToSecond_) &&
        load<uint64_t>(at + 8) == load<uint64_t>(upToSecond_ + 8) &&
        load<uint32_t>(at + 16) == load<uint32_t>(upToSecond_ + 16)) {
      const std::optional<uint32_t> high = eightDigits(at + 20);
      const char last = at[28];
      if (!high || last < '0' || last > '9') return std::nullopt;
      return Instant{seconds_, static_cast<int32_t>(*high * 10 + static_cast<uint32_t>(last - '0'))};
    }
    return parseNewSecond(text);
  }

 private:
  static constexpr size_t kLength = 29;  // process::kStampLength

  template <class Word>
  static Word load(const char* at) {
    Word word = 0;
    std::memcpy(&word, at, sizeof word);
    return word;
  }

  /// The value of eight decimal digits at `at`, the first the most significant, or nothing when a
  /// byte is not a digit: all eight checked and converted at once, in the lanes of one word.
  static std::optional<uint32_t> eightDigits(const char* at) {
    const uint64_t word = load<uint64_t>(at);
    // Each byte is 0x30 to 0x39: its high half is 3, and adding 6 carries nothing out of its low half.
    if (((word & 0xF0F0F0F0F0F0F0F0ULL) | (((word + 0x0606060606060606ULL) & 0xF0F0F0F0F0F0F0F0ULL) >> 4)) !=
        0x3333333333333333ULL) {
      return std::nullopt;
    }
    uint64_t v = word - 0x3030303030303030ULL;
    if constexpr (std::endian::native == std::endian::little) {
      v = (v * 10) + (v >> 8);  // pairs of digits in every other byte
      v = (((v & 0x000000FF000000FFULL) * (100 + (1000000ULL << 32))) +
           (((v >> 16) & 0x000000FF000000FFULL) * (1 + (10000ULL << 32)))) >>
          32;
      return static_cast<uint32_t>(v);
    } else {
      uint32_t value = 0;
      for (int i = 0; i < 8; ++i) value = value * 10 + static_cast<uint32_t>(at[i] - '0');
      return value;
    }
  }

  std::optional<Instant> parseNewSecond(std::string_view text);

  char upToSecond_[20] = {};  // "YYYY/MM/DD HH:MM:SS." of the last valid stamp
  bool haveSecond_ = false;
  int64_t seconds_ = 0;
};

}  // namespace viewer
