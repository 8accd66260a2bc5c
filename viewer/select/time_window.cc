#include "viewer/select/time_window.h"

namespace viewer {
namespace {

constexpr int64_t kSecond = 1000000000;

}  // namespace

Instant shifted(Instant t, int64_t nanos) {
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

TimeWindow::TimeWindow(std::optional<TimePoint> since, std::optional<TimePoint> until)
    : sinceGiven_(since), untilGiven_(until) {
  needsFirst_ = (since && since->afterFirstLine) || (until && until->afterFirstLine);
  if (since && !since->afterFirstLine) since_ = since->at;
  if (until && !until->afterFirstLine) until_ = until->at;
}

void TimeWindow::setFirstLine(Instant first) {
  if (!needsFirst_) return;
  needsFirst_ = false;
  if (sinceGiven_ && sinceGiven_->afterFirstLine) since_ = shifted(first, sinceGiven_->offset);
  if (untilGiven_ && untilGiven_->afterFirstLine) until_ = shifted(first, untilGiven_->offset);
}

}  // namespace viewer
