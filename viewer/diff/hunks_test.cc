/*
 * Checks hunksOf against hunks worked out by hand, for several context sizes and for sides with no
 * match at all.
 */
#include "viewer/diff/hunks.h"

#include <gtest/gtest.h>

namespace viewer::diff {
namespace {

TEST(Hunks, ChangesCloserThanTwiceTheContextShareAHunk) {
  // 20 lines each; line 5 changed, line 11 changed, line 19 removed.
  const std::vector<Match> matches = {{0, 0, 5}, {6, 6, 5}, {12, 12, 7}};
  EXPECT_EQ(hunksOf(matches, 20, 19, 3), (std::vector<Hunk>{{2, 15, 2, 15}, {16, 20, 16, 19}}));
  EXPECT_EQ(hunksOf(matches, 20, 19, 2), (std::vector<Hunk>{{3, 8, 3, 8}, {9, 14, 9, 14}, {17, 20, 17, 19}}));
  EXPECT_EQ(hunksOf(matches, 20, 19, 0), (std::vector<Hunk>{{5, 6, 5, 6}, {11, 12, 11, 12}, {19, 20, 19, 19}}));
}

TEST(Hunks, NothingOrEverythingChanged) {
  EXPECT_TRUE(hunksOf({{0, 0, 7}}, 7, 7, 3).empty());
  EXPECT_TRUE(hunksOf({}, 0, 0, 3).empty());
  EXPECT_EQ(hunksOf({}, 4, 0, 3), (std::vector<Hunk>{{0, 4, 0, 0}}));
  EXPECT_EQ(hunksOf({}, 0, 2, 3), (std::vector<Hunk>{{0, 0, 0, 2}}));
}

}  // namespace
}  // namespace viewer::diff
