#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "viewer/input/stamp_parser.h"

namespace viewer {

/// The inputs that have a current line, as a binary heap keyed by that line's place in the merge:
/// the earliest stamp first, and of equal stamps the input with the lower number (its place on the
/// command line). The earliest of many inputs is found in constant time and put back in
/// logarithmic time. Input numbers are below 2^32; each input is in the heap at most once.
class ReadyHeap {
 public:
  void reserve(size_t inputs) { entries_.reserve(inputs); }
  bool empty() const { return entries_.empty(); }
  size_t size() const { return entries_.size(); }
  /// The input whose current line goes first; the heap must not be empty.
  size_t earliest() const { return static_cast<size_t>(entries_.front().rest & kInputMask); }
  /// Adds `input`, whose current line is stamped `instant`.
  void add(const Instant& instant, size_t input);
  /// The earliest input's current line is now one stamped `instant`: puts it in its place.
  [[gnu::always_inline]] inline void moveEarliest(const Instant& instant);
  /// Takes out the earliest input: it has no current line.
  void removeEarliest();

 private:
  static constexpr uint64_t kInputMask = 0xffffffff;

  /// A line's place in the merge as two words that compare as they stand: the stamp's second
  /// (offset to be unsigned), then its nanoseconds and the input's number.
  struct Entry {
    uint64_t second;
    uint64_t rest;

    Entry(const Instant& instant, uint64_t input)
        : second(static_cast<uint64_t>(instant.seconds) + (uint64_t{1} << 63)),
          rest((static_cast<uint64_t>(instant.nanos) << 32) | input) {}
    bool operator<(const Entry& other) const {
      return second < other.second || (second == other.second && rest < other.rest);
    }
  };

  /// Puts `entry` at the top of the heap and then down, each step to the earlier child.
  void siftDown(const Entry& entry);

  std::vector<Entry> entries_;
};

void ReadyHeap::moveEarliest(const Instant& instant) {
  const Entry entry(instant, entries_.front().rest & kInputMask);
  // Two inputs, the usual record: the other one's line is the only one to pass. Field by field,
  // so that the new entry goes from registers to its place with no copy through memory.
  if (entries_.size() == 2) {
    Entry& top = entries_[0];
    Entry& other = entries_[1];
    if (other < entry) {
      top = other;
      other.second = entry.second;
      other.rest = entry.rest;
    } else {
      top.second = entry.second;
      top.rest = entry.rest;
    }
    return;
  }
  siftDown(entry);
}

}  // namespace viewer
