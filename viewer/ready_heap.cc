/*
 * Keeps entries_ in binary-heap order. add sifts a new entry up from the end, and removeEarliest
 * sifts the last entry down from the top. Each moves parents or children into the hole and writes
 * the entry once.
 */
#include "viewer/ready_heap.h"

namespace viewer {

void ReadyHeap::add(const Instant& instant, size_t input) {
  const Entry entry(instant, input);
  size_t at = entries_.size();
  entries_.push_back(entry);
  while (at > 0) {
    const size_t parent = (at - 1) / 2;
    if (!(entry < entries_[parent])) break;
    entries_[at] = entries_[parent];
    at = parent;
  }
  entries_[at] = entry;
}

void ReadyHeap::removeEarliest() {
  const Entry last = entries_.back();
  entries_.pop_back();
  if (!entries_.empty()) siftDown(last);
}

void ReadyHeap::siftDown(const Entry& entry) {
  const size_t count = entries_.size();
  size_t at = 0;
  for (;;) {
    size_t child = 2 * at + 1;
    if (child >= count) break;
    // The earlier child is taken, so the parent stays before both.
    if (child + 1 < count && entries_[child + 1] < entries_[child]) ++child;
    if (!(entries_[child] < entry)) break;
    entries_[at] = entries_[child];
    at = child;
  }
  entries_[at] = entry;
}

}  // namespace viewer
