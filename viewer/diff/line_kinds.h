#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "viewer/diff/huge_page_allocator.h"

namespace viewer::diff {

/// A 64-bit hash of `bytes`, eight at a time, spreading every bit of the input over the result.
uint64_t hashBytes(std::string_view bytes, uint64_t seed);

/// Gives equal keys one number and different keys different ones, numbered from 0 in the order
/// first seen, in an open-addressed table of 4 bytes a slot and 8 bytes a kind (the keys' 64-bit
/// hashes stand for the keys: two keys of one hash, about one chance in 10^7 for two million
/// kinds, would count as equal). Memory grows with the kinds, never with the keys given.
class LineKinds {
 public:
  LineKinds();
  /// The number of `key`'s kind.
  uint32_t kindOf(std::string_view key);
  size_t count() const { return hashes_.size(); }
  /// Gives back the table's memory; kinds are no longer looked up.
  void release();

 private:
  void grow();
  uint32_t lookUp(uint64_t hash);

  BigVector<uint32_t> slots_;   // kind + 1, or 0 for a free slot
  BigVector<uint64_t> hashes_;  // per kind
  uint64_t mask_ = 0;
  uint32_t last_ = UINT32_MAX;  // the kind given last
};

}  // namespace viewer::diff
