#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace viewer::diff {

/// A run of equal lines: old[oldStart, oldStart + length) is new[newStart, newStart + length).
struct Match {
  uint32_t oldStart = 0;
  uint32_t newStart = 0;
  uint32_t length = 0;

  bool operator==(const Match&) const = default;
};

/// The lines two sequences have in common, in order, as runs that neither touch nor overlap:
/// what a diff keeps, everything else being removed (old) or added (new). Lines are numbers below
/// `kinds` (equal lines, equal numbers).
///
/// The common start and end are taken first; in between, lines that occur exactly once on each
/// side anchor the rest (the longest increasing chain of them, as a patience diff does), and the
/// stretches between anchors are solved the same way. A stretch with no such line is matched
/// minimally (Myers' O(ND) way) when it is short and its difference small; otherwise the line of
/// fewest occurrences that both sides have anchors it, its occurrences paired in order, unless
/// even that one occurs more than kMostOccurrences times; then, as with no line in common, the
/// stretch is all changed. Each level of the search reads its stretches
/// once and at most kMostLevels levels are searched, so the work grows linearly with the lines
/// (times that bound) and never with their product; memory is a few bytes per kind and per line.
std::vector<Match> matchLines(std::span<const uint32_t> old, std::span<const uint32_t> now, size_t kinds);

/// How deep anchors are searched for within anchors before a stretch is matched minimally or
/// taken as all changed.
inline constexpr int kMostLevels = 24;
/// The most occurrences in OLD of the line that anchors a stretch with no unique line.
inline constexpr unsigned kMostOccurrences = 64;
/// The longest stretch (both sides' lines together) matched minimally, and the most differences
/// that matching looks for (fewer in a stretch of more than 1024 lines: about 8 × the square root
/// of its lines).
inline constexpr size_t kMinimalStretch = 8192;
inline constexpr size_t kMostDifferences = 1024;

}  // namespace viewer::diff
