/*
 * Each bound is either fixed at construction or, for "+DURATION", kept as the given TimePoint
 * until setFirstLine turns it into an instant; needsFirst_ marks that some bound still waits.
 */
#include "viewer/select/time_window.h"

namespace viewer {
TimeWindow::TimeWindow(std::optional<TimePoint> since, std::optional<TimePoint> until)
    : sinceGiven_(since), untilGiven_(until) {
  needsFirst_ = (since && since->afterFirstLine) || (until && until->afterFirstLine);
  if (since && !since->afterFirstLine) since_ = since->at;
  if (until && !until->afterFirstLine) until_ = until->at;
}

void TimeWindow::setFirstLine(Instant first) {
  // Only the first call counts; later stamps change nothing.
  if (!needsFirst_) return;
  needsFirst_ = false;
  if (sinceGiven_ && sinceGiven_->afterFirstLine) since_ = plusNanos(first, sinceGiven_->offset);
  if (untilGiven_ && untilGiven_->afterFirstLine) until_ = plusNanos(first, untilGiven_->offset);
}

}  // namespace viewer
