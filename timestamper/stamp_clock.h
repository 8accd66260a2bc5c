#pragma once

#include <time.h>

#include "process/stamp.h"

namespace timestamper {

/// The stamps of one run, one per read of either stream: the real-time clock, but never a stamp
/// equal to or earlier than the one before it, so that sorting both streams by stamp gives the
/// order of the reads. A read that finds the clock at or up to a millisecond behind the last stamp
/// gets the last stamp plus one nanosecond; a clock set back by more than that is taken as it is.
class StampClock {
 public:
  using Source = timespec (*)();

  explicit StampClock(Source source = process::realtimeNow) : source_(source) {}

  /// The stamp of a read made now.
  timespec next();

 private:
  Source source_;
  timespec last_{};
  bool haveLast_ = false;
};

}  // namespace timestamper
