#include "viewer/diff/line_matcher.h"

#include <algorithm>
#include <cmath>

#include "viewer/diff/huge_page_allocator.h"

namespace viewer::diff {
namespace {

/// A stretch of both sides: old[a0, a1) against new[b0, b1).
struct Stretch {
  uint32_t a0, a1, b0, b1;
  uint32_t oldSize() const { return a1 - a0; }
  uint32_t newSize() const { return b1 - b0; }
};

/// A pair of equal lines chosen to cut a stretch.
struct Anchor {
  uint32_t a;
  uint32_t b;
};

class Matcher {
 public:
  Matcher(std::span<const uint32_t> old, std::span<const uint32_t> now, size_t kinds)
      : a_(old), b_(now), countA_(kinds), countB_(kinds), positionB_(kinds) {}

  std::vector<Match> run() {
    solve({0, static_cast<uint32_t>(a_.size()), 0, static_cast<uint32_t>(b_.size())}, 0, kMinimalStretch);
    return std::move(out_);
  }

 private:
  void emit(uint32_t a, uint32_t b, uint32_t length) {
    if (length == 0) return;
    if (!out_.empty()) {
      Match& last = out_.back();
      if (last.oldStart + last.length == a && last.newStart + last.length == b) {
        last.length += length;
        return;
      }
    }
    out_.push_back({a, b, length});
  }

  /// `minimalUpTo`: the longest stretch to match minimally; half of one whose minimal match
  /// failed, for the stretches within it, so that failed searches cost a bounded sum.
  void solve(Stretch s, int level, size_t minimalUpTo) {
    uint32_t head = 0;
    while (s.a0 + head < s.a1 && s.b0 + head < s.b1 && a_[s.a0 + head] == b_[s.b0 + head]) ++head;
    emit(s.a0, s.b0, head);
    s.a0 += head;
    s.b0 += head;
    uint32_t tail = 0;
    while (s.a1 - tail > s.a0 && s.b1 - tail > s.b0 && a_[s.a1 - tail - 1] == b_[s.b1 - tail - 1]) ++tail;
    s.a1 -= tail;
    s.b1 -= tail;
    if (s.oldSize() > 0 && s.newSize() > 0) solveMiddle(s, level, minimalUpTo);
    emit(s.a1, s.b1, tail);
  }

  void solveMiddle(const Stretch& s, int level, size_t minimalUpTo) {
    const size_t total = size_t{s.oldSize()} + s.newSize();
    if (total <= minimalUpTo) {
      if (minimal(s)) return;
      minimalUpTo = total / 2;
    }
    if (level >= kMostLevels) return;  // all changed
    std::vector<Anchor> anchors = uniqueAnchors(s);
    if (anchors.empty()) anchors = rarestAnchors(s);
    clearCounts(s);
    Stretch rest = s;
    for (const Anchor& anchor : anchors) {
      solve({rest.a0, anchor.a, rest.b0, anchor.b}, level + 1, minimalUpTo);
      emit(anchor.a, anchor.b, 1);
      rest.a0 = anchor.a + 1;
      rest.b0 = anchor.b + 1;
    }
    if (!anchors.empty()) solve(rest, level + 1, minimalUpTo);
  }

  void count(const Stretch& s) {
    for (uint32_t i = s.a0; i < s.a1; ++i) {
      uint8_t& c = countA_[a_[i]];
      c = static_cast<uint8_t>(c + (c < 255));
    }
    for (uint32_t j = s.b0; j < s.b1; ++j) {
      uint8_t& c = countB_[b_[j]];
      c = static_cast<uint8_t>(c + (c < 255));
      positionB_[b_[j]] = j;
    }
  }

  void clearCounts(const Stretch& s) {
    for (uint32_t i = s.a0; i < s.a1; ++i) countA_[a_[i]] = 0;
    for (uint32_t j = s.b0; j < s.b1; ++j) countB_[b_[j]] = 0;
  }

  /// The longest chain, increasing on both sides, of lines that occur once on each.
  std::vector<Anchor> uniqueAnchors(const Stretch& s) {
    count(s);
    std::vector<Anchor> unique;
    for (uint32_t i = s.a0; i < s.a1; ++i) {
      const uint32_t id = a_[i];
      if (countA_[id] == 1 && countB_[id] == 1) unique.push_back({i, positionB_[id]});
    }
    return longestChain(unique);
  }

  /// Patience sorting: of the anchors (in old order), the longest run increasing in new order.
  static std::vector<Anchor> longestChain(const std::vector<Anchor>& anchors) {
    if (anchors.empty()) return {};
    std::vector<uint32_t> tops;                      // per pile, the anchor on top
    std::vector<uint32_t> before(anchors.size());    // the top of the pile to the left, when placed
    for (uint32_t k = 0; k < anchors.size(); ++k) {
      auto at = std::lower_bound(tops.begin(), tops.end(), anchors[k].b,
                                 [&](uint32_t top, uint32_t b) { return anchors[top].b < b; });
      before[k] = at == tops.begin() ? UINT32_MAX : *(at - 1);
      if (at == tops.end()) {
        tops.push_back(k);
      } else {
        *at = k;
      }
    }
    std::vector<Anchor> chain(tops.size());
    uint32_t k = tops.back();
    for (size_t i = chain.size(); i-- > 0; k = before[k]) chain[i] = anchors[k];
    return chain;
  }

  /// The line of fewest occurrences in old among those new has too, its occurrences paired in
  /// order; nothing when the sides have no line in common. Counts are those of `uniqueAnchors`.
  std::vector<Anchor> rarestAnchors(const Stretch& s) {
    uint32_t best = UINT32_MAX;
    unsigned fewest = 256;  // above any count, which stops at 255
    for (uint32_t i = s.a0; i < s.a1; ++i) {
      const uint32_t id = a_[i];
      if (countB_[id] > 0 && countA_[id] < fewest) {
        fewest = countA_[id];
        best = id;
        if (fewest == 1) break;
      }
    }
    // A line as common as that pairs its occurrences by chance: nothing anchors the stretch.
    if (best == UINT32_MAX || fewest > kMostOccurrences) return {};
    std::vector<Anchor> pairs;
    uint32_t j = s.b0;
    for (uint32_t i = s.a0; i < s.a1; ++i) {
      if (a_[i] != best) continue;
      while (j < s.b1 && b_[j] != best) ++j;
      if (j == s.b1) break;
      pairs.push_back({i, j++});
    }
    return pairs;
  }

  /// Myers' greedy search for the fewest removals and additions, up to kMostDifferences of them;
  /// false, having emitted nothing, when there are more.
  bool minimal(const Stretch& s) {
    const int64_t n = s.oldSize();
    const int64_t m = s.newSize();
    // The search costs about the square of the differences it allows: they are bounded so that
    // a failed search costs no more than some 64 steps per line of the stretch.
    const auto lines = static_cast<double>(n + m);
    const auto affordable = std::max<int64_t>(256, static_cast<int64_t>(std::sqrt(64 * lines)));
    const int64_t most = std::min({n + m, affordable, static_cast<int64_t>(kMostDifferences)});
    const int64_t offset = most + 1;
    // Kept from search to search, so that their memory is taken once.
    std::vector<int64_t>& v = v_;
    std::vector<int64_t>& trace = trace_;
    v.assign(static_cast<size_t>(2 * most + 3), 0);
    trace.clear();
    auto equal = [&](int64_t x, int64_t y) {
      return a_[s.a0 + static_cast<size_t>(x)] == b_[s.b0 + static_cast<size_t>(y)];
    };
    auto at = [&](int64_t k) -> int64_t& { return v[static_cast<size_t>(offset + k)]; };
    for (int64_t d = 0; d <= most; ++d) {
      for (int64_t k = -d; k <= d; k += 2) {
        int64_t x = (k == -d || (k != d && at(k - 1) < at(k + 1))) ? at(k + 1) : at(k - 1) + 1;
        int64_t y = x - k;
        while (x < n && y < m && equal(x, y)) ++x, ++y;
        at(k) = x;
        if (x >= n && y >= m) {
          for (int64_t j = -d; j <= d; ++j) trace.push_back(at(j));
          backtrack(s, trace, d);
          return true;
        }
      }
      for (int64_t j = -d; j <= d; ++j) trace.push_back(at(j));
    }
    return false;
  }

  void backtrack(const Stretch& s, const std::vector<int64_t>& trace, int64_t depth) {
    // Round d's V starts at d*d in the trace and holds 2d+1 values, for k from -d.
    auto at = [&](int64_t d, int64_t k) { return trace[static_cast<size_t>(d * d + (k + d))]; };
    std::vector<Match> runs;  // found from the end
    int64_t x = s.oldSize();
    int64_t y = s.newSize();
    for (int64_t d = depth; d > 0; --d) {
      const int64_t k = x - y;
      const bool down = k == -d || (k != d && at(d - 1, k - 1) < at(d - 1, k + 1));
      const int64_t previousK = down ? k + 1 : k - 1;
      const int64_t px = at(d - 1, previousK);
      const int64_t py = px - previousK;
      const int64_t sx = down ? px : px + 1;
      const int64_t sy = down ? py + 1 : py;
      if (x > sx) runs.push_back({s.a0 + static_cast<uint32_t>(sx), s.b0 + static_cast<uint32_t>(sy),
                                  static_cast<uint32_t>(x - sx)});
      x = px;
      y = py;
    }
    if (x > 0) runs.push_back({s.a0, s.b0, static_cast<uint32_t>(x)});
    for (size_t i = runs.size(); i-- > 0;) emit(runs[i].oldStart, runs[i].newStart, runs[i].length);
  }

  std::span<const uint32_t> a_;
  std::span<const uint32_t> b_;
  BigVector<uint8_t> countA_;
  BigVector<uint8_t> countB_;
  BigVector<uint32_t> positionB_;
  std::vector<Match> out_;
  std::vector<int64_t> v_;      // the minimal search's furthest x per diagonal
  std::vector<int64_t> trace_;  // V[-d..d] after each of its rounds d, one after the other
};

}  // namespace

std::vector<Match> matchLines(std::span<const uint32_t> old, std::span<const uint32_t> now, size_t kinds) {
  return Matcher(old, now, kinds).run();
}

}  // namespace viewer::diff
