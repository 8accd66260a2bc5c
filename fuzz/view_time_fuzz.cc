// Parses any TIME (--since/--until) and any DURATION: neither crashes; a time that parses gives
// nanoseconds within a second, and a window made from two of them answers for any stamp.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "viewer/select/time_argument.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\n');
  const std::string_view first = input.substr(0, split);
  const std::string_view second = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
  const viewer::Instant now{1797400000, 123456789};
  std::optional<viewer::TimePoint> since = viewer::parseTime(first, now);
  std::optional<viewer::TimePoint> until = viewer::parseTime(second, now, viewer::TimeZoneChoice::kLocal);
  for (const std::optional<viewer::TimePoint>& t : {since, until}) {
    if (t && !t->afterFirstLine && (t->at.nanos < 0 || t->at.nanos >= 1000000000)) std::abort();
    if (t && t->afterFirstLine && t->offset < 0) std::abort();
  }
  if (std::optional<int64_t> d = viewer::parseDuration(first); d && *d < 0) std::abort();
  viewer::TimeWindow window(since, until);
  window.setFirstLine({1797400000, 5});
  (void)window.contains({1797400001, 0});
  (void)window.contains({INT64_MIN / 2, 0});
  return 0;
}
