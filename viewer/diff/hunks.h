#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "viewer/diff/line_matcher.h"

namespace viewer::diff {

/// A hunk of a unified diff: old[oldStart, oldEnd) against new[newStart, newEnd), its changes
/// with up to `context` equal lines around them.
struct Hunk {
  uint32_t oldStart, oldEnd, newStart, newEnd;
  bool operator==(const Hunk&) const = default;
};

/// The hunks of the changes between `matches` (of sides of `oldSize` and `newSize` lines): two
/// changes with at most 2 × `context` equal lines between them share a hunk, as in diff -U.
std::vector<Hunk> hunksOf(const std::vector<Match>& matches, uint32_t oldSize, uint32_t newSize, size_t context);

}  // namespace viewer::diff
