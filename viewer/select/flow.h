#pragma once

namespace viewer {

/// What a step of the view says: go on, or stop with an exit status (whatever stopped it
/// already reported). True when it stops, so that a step's caller can pass the stop on:
/// `if (Flow flow = step()) return flow;`.
class Flow {
 public:
  static constexpr Flow goOn() { return Flow(false, 0); }
  static constexpr Flow stopWith(int status) { return Flow(true, status); }

  constexpr bool stops() const { return stops_; }
  explicit constexpr operator bool() const { return stops_; }
  /// The exit status to stop with; only when the flow stops.
  constexpr int status() const { return status_; }

 private:
  constexpr Flow(bool stops, int status) : stops_(stops), status_(status) {}

  bool stops_;
  int status_;
};

}  // namespace viewer
