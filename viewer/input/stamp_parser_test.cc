/*
 * Checks parseStamp on valid and damaged stamps, and that StampParser, which reuses the date and
 * time of its last valid stamp when the next shares that second, answers exactly as parseStamp
 * does across a run.
 */
#include "viewer/input/stamp_parser.h"

#include <gtest/gtest.h>

namespace viewer {
namespace {

TEST(ParseStamp, ReadsValidStampsAndRefusesDamagedOnes) {
  struct Case {
    const char* text;
    std::optional<Instant> instant;
  };
  // Valid stamps may be followed by other text; out-of-range fields, a second of 60, a short or
  // non-digit field, wrong separators and an empty string all give nothing.
  const Case cases[] = {
      {"1970/01/01 00:00:00.000000000", Instant{0, 0}},
      {"2024/02/29 23:59:59.000000007", Instant{1709251199, 7}},
      {"2026/12/16 09:30:00.123456789 text", Instant{1797413400, 123456789}},
      {"9999/12/31 23:59:59.999999999", Instant{253402300799, 999999999}},
      {"2016/12/31 23:59:60.500000000", std::nullopt},  // never written, even at a leap second
      {"2026/12/17 12:34:60.500000000", std::nullopt},
      {"2023/02/29 00:00:00.000000000", std::nullopt},
      {"2026/13/01 00:00:00.000000000", std::nullopt},
      {"2026/12/16 24:00:00.000000000", std::nullopt},
      {"2026/12/16 09:60:00.000000000", std::nullopt},
      {"2026/12/16 09:30:00.12345678", std::nullopt},   // short
      {"2026/12/16 09:30:00.12345678x", std::nullopt},
      {"2026-12-16 09:30:00.123456789", std::nullopt},
      {"2026/12/16T09:30:00.123456789", std::nullopt},
      {"+026/12/16 09:30:00.123456789", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseStamp(c.text), c.instant);
  }
}

TEST(StampParser, AgreesWithParseStampAcrossARunOfStamps) {
  // Failed stamps leave the cached second unchanged, so the valid stamp after the invalid date
  // still takes the fast path, as do the cases within second 01 after it; a comma or blank in
  // place of the dot changes the compared prefix and goes to the full parse.
  const char* const stamps[] = {
      "2026/12/16 09:30:00.000000001", "2026/12/16 09:30:00.999999999", "2026/12/16 09:30:00.99999999x",
      "2026/12/16 09:30:00,000000000", "2026/12/16 09:30:01.000000000", "2026/02/30 09:30:01.000000000",
      "2026/12/16 09:30:01.000000002", "2026/12/16 09:30:0",
      // Within one second, every decimal checked: bytes just below and above the digits, high bytes.
      "2026/12/16 09:30:01.123456789", "2026/12/16 09:30:01./23456789", "2026/12/16 09:30:01.1234567:9",
      "2026/12/16 09:30:01.12345678:", "2026/12/16 09:30:01.1234\xb5\x36\x37\x38", "2026/12/16 09:30:01.\xff\xff\xff\xff\xff\xff\xff\xff\x39",
      "2026/12/16 09:30:01.999999999", "2026/12/16 09:30:01.000000000", "2026/12/16 09:30:01 000000000",
  };
  StampParser parser;
  for (const char* stamp : stamps) {
    SCOPED_TRACE(stamp);
    // Each answer, whether from the cached second or the full parse, must equal parseStamp's for
    // the same bytes.
    EXPECT_EQ(parser.parse(stamp), parseStamp(stamp));
  }
}

}  // namespace
}  // namespace viewer
