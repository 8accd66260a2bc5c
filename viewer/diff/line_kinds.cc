#include "viewer/diff/line_kinds.h"

#include <cstring>

namespace viewer::diff {
namespace {

constexpr uint64_t kMultiplier = 0x9e3779b97f4a7c15ULL;

uint64_t mix(uint64_t x) {
  x ^= x >> 32;
  x *= 0xd6e8feb86659fd93ULL;
  x ^= x >> 32;
  x *= 0xd6e8feb86659fd93ULL;
  x ^= x >> 32;
  return x;
}

constexpr size_t kFirstSlots = 1024;

}  // namespace

uint64_t hashBytes(std::string_view bytes, uint64_t seed) {
  uint64_t h = seed ^ (bytes.size() * kMultiplier);
  const char* p = bytes.data();
  size_t left = bytes.size();
  for (; left >= 8; left -= 8, p += 8) {
    uint64_t word = 0;
    std::memcpy(&word, p, 8);
    h = (h ^ mix(word + kMultiplier)) * kMultiplier;
    h ^= h >> 29;
  }
  if (left > 0) {
    uint64_t word = 0;
    std::memcpy(&word, p, left);
    h = (h ^ mix(word + left)) * kMultiplier;
  }
  return mix(h);
}

LineKinds::LineKinds() : slots_(kFirstSlots), mask_(kFirstSlots - 1) {}

uint32_t LineKinds::kindOf(std::string_view key) {
  const uint64_t hash = hashBytes(key, 0x5bd1e995);
  // A run's lines mostly come again in the order the other run had them: the kind after the last
  // one found is tried first, in memory read in order, before the table's slot, a random read.
  if (const uint32_t guess = last_ + 1; guess < hashes_.size() && hashes_[guess] == hash) return last_ = guess;
  last_ = lookUp(hash);
  return last_;
}

uint32_t LineKinds::lookUp(uint64_t hash) {
  for (uint64_t at = hash & mask_;; at = (at + 1) & mask_) {
    const uint32_t slot = slots_[at];
    if (slot == 0) {
      const auto kind = static_cast<uint32_t>(hashes_.size());
      hashes_.push_back(hash);
      slots_[at] = kind + 1;
      // At most half the slots in use keeps the probes short.
      if (2 * hashes_.size() > slots_.size()) grow();
      return kind;
    }
    if (hashes_[slot - 1] == hash) return slot - 1;
  }
}

void LineKinds::grow() {
  BigVector<uint32_t> slots(2 * slots_.size());
  mask_ = slots.size() - 1;
  for (uint32_t kind = 0; kind < hashes_.size(); ++kind) {
    uint64_t at = hashes_[kind] & mask_;
    while (slots[at] != 0) at = (at + 1) & mask_;
    slots[at] = kind + 1;
  }
  slots_ = std::move(slots);
}

void LineKinds::release() {
  BigVector<uint32_t>().swap(slots_);
  BigVector<uint64_t>().swap(hashes_);
}

}  // namespace viewer::diff
