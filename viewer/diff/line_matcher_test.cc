#include "viewer/diff/line_matcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace viewer::diff {
namespace {

/// The length of a longest common subsequence, the slow sure way.
size_t lcsLength(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  std::vector<size_t> row(b.size() + 1), previous(b.size() + 1);
  for (size_t i = 1; i <= a.size(); ++i) {
    std::swap(row, previous);
    for (size_t j = 1; j <= b.size(); ++j) {
      row[j] = a[i - 1] == b[j - 1] ? previous[j - 1] + 1 : std::max(previous[j], row[j - 1]);
    }
  }
  return row[b.size()];
}

/// Checks that the runs are equal lines, in order, apart; gives how many lines they keep.
size_t checkedKept(const std::vector<Match>& matches, const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  size_t kept = 0;
  uint64_t oldAt = 0, newAt = 0;
  for (const Match& m : matches) {
    EXPECT_GT(m.length, 0u);
    EXPECT_GE(m.oldStart, oldAt);
    EXPECT_GE(m.newStart, newAt);
    EXPECT_FALSE(kept > 0 && m.oldStart == oldAt && m.newStart == newAt) << "runs that touch are one";
    for (uint32_t k = 0; k < m.length; ++k) EXPECT_EQ(a.at(m.oldStart + k), b.at(m.newStart + k));
    oldAt = m.oldStart + m.length;
    newAt = m.newStart + m.length;
    kept += m.length;
  }
  return kept;
}

std::vector<uint32_t> randomLines(std::minstd_rand& rng, size_t count, uint32_t kinds) {
  std::vector<uint32_t> lines(count);
  for (uint32_t& line : lines) line = static_cast<uint32_t>(rng() % kinds);
  return lines;
}

TEST(LineMatcher, ShortSequencesAreMatchedMinimally) {
  std::minstd_rand rng(7);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    const auto kinds = static_cast<uint32_t>(2 + round % 20);
    std::vector<uint32_t> a = randomLines(rng, rng() % 60, kinds);
    std::vector<uint32_t> b = a;
    // Edits of a copy, or an unrelated sequence.
    if (round % 5 == 0) {
      b = randomLines(rng, rng() % 60, kinds);
    } else {
      for (int e = 0; e < 5 && !b.empty(); ++e) b[rng() % b.size()] = static_cast<uint32_t>(rng() % kinds);
      b.insert(b.begin() + static_cast<long>(rng() % (b.size() + 1)), static_cast<uint32_t>(rng() % kinds));
    }
    const std::vector<Match> matches = matchLines(a, b, kinds);
    EXPECT_EQ(checkedKept(matches, a, b), lcsLength(a, b));
  }
}

TEST(LineMatcher, EmptyAndDisjointSidesKeepNothing) {
  const std::vector<uint32_t> some = {1, 2, 3, 1};
  EXPECT_TRUE(matchLines({}, some, 5).empty());
  EXPECT_TRUE(matchLines(some, {}, 5).empty());
  EXPECT_TRUE(matchLines(std::vector<uint32_t>{1, 1, 2}, std::vector<uint32_t>{3, 4, 4}, 5).empty());
  EXPECT_EQ(matchLines(some, some, 5), (std::vector<Match>{{0, 0, 4}}));
}

TEST(LineMatcher, LongSequencesWithFewChangesKeepTheRest) {
  std::minstd_rand rng(11);
  const size_t n = 200000;
  std::vector<uint32_t> a(n);
  for (size_t i = 0; i < n; ++i) a[i] = static_cast<uint32_t>(i);
  std::vector<uint32_t> b = a;
  size_t changed = 0;
  for (size_t i = 0; i < n; i += 100 + rng() % 50) {
    b[i] = static_cast<uint32_t>(n + i);
    ++changed;
  }
  const std::vector<Match> matches = matchLines(a, b, 2 * n);
  EXPECT_EQ(checkedKept(matches, a, b), n - changed);
}

TEST(LineMatcher, RepeatedLinesBetweenUniqueOnesStillMatch) {
  // Long runs of a few kinds of lines, a unique line every thousand: the repeated lines between
  // two unique ones are anchored by the rarest of them.
  std::vector<uint32_t> a, b;
  for (uint32_t i = 0; i < 50000; ++i) {
    const uint32_t kind = i % 1000 == 0 ? 10 + i / 1000 : i % 3;
    a.push_back(kind);
    b.push_back(kind);
  }
  b[25001] = 7;
  a.push_back(5);
  EXPECT_GE(checkedKept(matchLines(a, b, 100), a, b), a.size() - 100);
}

TEST(LineMatcher, LinesOfManyOccurrencesAnchorNothing) {
  // No unique line, and the rarest one everywhere: the stretch is all changed, at once.
  std::vector<uint32_t> a, b;
  for (uint32_t i = 0; i < 300000; ++i) {
    a.push_back(i % 3);
    b.push_back((i + 1) % 3);
  }
  a.push_back(5);
  EXPECT_EQ(checkedKept(matchLines(a, b, 8), a, b), 0u);
}

TEST(LineMatcher, SidesWithNothingInCommonAreAllChanged) {
  std::vector<uint32_t> a(300000), b(300000);
  for (uint32_t i = 0; i < a.size(); ++i) {
    a[i] = i;
    b[i] = 300000 + i;
  }
  EXPECT_TRUE(matchLines(a, b, 600000).empty());
}

}  // namespace
}  // namespace viewer::diff
