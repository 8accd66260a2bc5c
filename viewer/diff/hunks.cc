#include "viewer/diff/hunks.h"

#include <algorithm>

namespace viewer::diff {

std::vector<Hunk> hunksOf(const std::vector<Match>& matches, uint32_t oldSize, uint32_t newSize, size_t context) {
  const auto u = static_cast<uint32_t>(std::min<size_t>(context, UINT32_MAX / 4));
  std::vector<Hunk> hunks;
  uint32_t oldAt = 0;
  uint32_t newAt = 0;
  uint32_t equalBefore = 0;  // equal lines right before the next change
  // Each match ends a change before it (when there is one); the end stands as a last empty match.
  for (size_t k = 0; k <= matches.size(); ++k) {
    const Match m = k < matches.size() ? matches[k] : Match{oldSize, newSize, 0};
    if (m.oldStart > oldAt || m.newStart > newAt) {
      const uint32_t lead = std::min(u, equalBefore);
      // Between two matches there is always a change: the last hunk ends at the match before.
      if (!hunks.empty() && equalBefore <= 2 * u) {
        // Close enough to the last hunk's change: it grows to take this one.
        hunks.back().oldEnd = m.oldStart;
        hunks.back().newEnd = m.newStart;
      } else {
        hunks.push_back({oldAt - lead, m.oldStart, newAt - lead, m.newStart});
      }
      // The trailing context; a change that joins the hunk moves its end on.
      const uint32_t trail = std::min(u, m.length);
      hunks.back().oldEnd = m.oldStart + trail;
      hunks.back().newEnd = m.newStart + trail;
    }
    equalBefore = m.length;
    oldAt = m.oldStart + m.length;
    newAt = m.newStart + m.length;
  }
  return hunks;
}

}  // namespace viewer::diff
