/*
 * Table-driven tests of the sequence reader: each row goes through sequenceAt or controlSequenceAt
 * and is checked for kind, length, final and sub-parameter flag, with the bytes traced so that a
 * failing row is named; unfinishedSequence and sgrParameters are checked one case at a time.
 */
#include "viewer/output/sgr.h"

#include <string>

#include <gtest/gtest.h>

namespace viewer {
namespace {

TEST(SequenceAt, KeepsColourDropsInLineMovesAndLeavesTheRest) {
  struct Case {
    std::string bytes;
    SequenceKind kind;
    size_t length;
  };
  // A colour of exactly kLongestSequence bytes: ESC "[", 253 digits and "m". The table then swaps
  // its "m" for "1m", one byte too many, which gives kOther.
  const std::string longColour = "\x1b[" + std::string(kLongestSequence - 3, '1') + "m";
  // Lengths run from the ESC to the final byte inclusive, so trailing text is never counted:
  // "ESC[1;31mred" gives 7.
  const Case cases[] = {
      {"\x1b[m", SequenceKind::kColour, 3},
      {"\x1b[1;31mred", SequenceKind::kColour, 7},
      {"\x1b[38:2::255:128:0m", SequenceKind::kColour, 18},
      {"\x1b[K", SequenceKind::kInLine, 3},  // gcc and grep, after every colour change
      {"\x1b[0K", SequenceKind::kInLine, 4},
      {"\x1b[2Kline", SequenceKind::kInLine, 4},
      {"\x1b[5X", SequenceKind::kInLine, 4},
      {"\x1b[3P", SequenceKind::kInLine, 4},
      {"\x1b[1G", SequenceKind::kInLine, 4},
      {"\x1b[12`", SequenceKind::kInLine, 5},
      {"\x1b[4C", SequenceKind::kInLine, 4},
      {"\x1b[D", SequenceKind::kInLine, 3},
      {"\x1b[2a", SequenceKind::kInLine, 4},
      {longColour, SequenceKind::kColour, kLongestSequence},
      // Everything else stays escaped: other lines, the screen, private modes, titles.
      {longColour.substr(0, longColour.size() - 1) + "1m", SequenceKind::kOther, 0},
      {"\x1b[1:2K", SequenceKind::kOther, 0},
      {"\x1b[2J", SequenceKind::kOther, 0},
      {"\x1b[1;1H", SequenceKind::kOther, 0},
      {"\x1b[A", SequenceKind::kOther, 0},
      {"\x1b[?25l", SequenceKind::kOther, 0},
      {"\x1b[?K", SequenceKind::kOther, 0},
      {"\x1b[1 q", SequenceKind::kOther, 0},
      {"\x1b]0;title\a", SequenceKind::kOther, 0},
      {"\x1b[31", SequenceKind::kOther, 0},
      {"\x1b[", SequenceKind::kOther, 0},
      {"\x1b", SequenceKind::kOther, 0},
      {"K", SequenceKind::kOther, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    const Sequence s = sequenceAt(c.bytes);
    EXPECT_EQ(s.kind, c.kind);
    EXPECT_EQ(s.length, c.length);
  }
}

TEST(ControlSequenceAt, ReadsParametersAndAFinalWithinTheLimit) {
  struct Case {
    std::string bytes;
    size_t length;
    char final;
    bool subParameters;
  };
  // The final is whatever byte first follows the parameters, even "?" or "J"; what it means is
  // decided later by sequenceAt.
  const Case cases[] = {
      {"\x1b[m", 3, 'm', false},
      {"\x1b[1;31mred", 7, 'm', false},
      {"\x1b[38:5:1m", 9, 'm', true},
      {"\x1b[2J", 4, 'J', false},
      {"\x1b[1:2K", 6, 'K', true},
      {"\x1b[?25l", 3, '?', false},  // the first byte past the parameters, whatever it is
      {"\x1b[" + std::string(kLongestSequence - 3, '1') + "m", kLongestSequence, 'm', false},
      {"\x1b[" + std::string(kLongestSequence - 2, '1') + "m", 0, '\0', false},
      {"\x1b[31", 0, '\0', false},
      {"\x1b]0;t\a", 0, '\0', false},
      {"x", 0, '\0', false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    const ControlSequence s = controlSequenceAt(c.bytes);
    EXPECT_EQ(s.length, c.length);
    EXPECT_EQ(s.final, c.final);
    EXPECT_EQ(s.subParameters, c.subParameters);
  }
}

// A tail is held only while it is ESC, ESC "[", or ESC "[" followed by parameter bytes, and while
// it is shorter than kLongestSequence; "ESC]" and "ESC[?" can never become a kept sequence.
TEST(UnfinishedSequence, HoldsBackOnlyWhatTheNextPieceMayFinish) {
  EXPECT_TRUE(unfinishedSequence("\x1b"));
  EXPECT_TRUE(unfinishedSequence("\x1b["));
  EXPECT_TRUE(unfinishedSequence("\x1b[1;3"));
  EXPECT_TRUE(unfinishedSequence("\x1b[38:5"));
  EXPECT_FALSE(unfinishedSequence("\x1b]"));
  EXPECT_FALSE(unfinishedSequence("\x1b[1m"));
  EXPECT_FALSE(unfinishedSequence("\x1b[?"));
  EXPECT_FALSE(unfinishedSequence("x"));
  EXPECT_FALSE(unfinishedSequence(""));
  EXPECT_TRUE(unfinishedSequence("\x1b[" + std::string(kLongestSequence - 3, '1')));
  // At kLongestSequence bytes the tail is no longer held, since no final could still fit within
  // the limit.
  EXPECT_FALSE(unfinishedSequence("\x1b[" + std::string(kLongestSequence - 2, '1')));
  // sgrParameters strips ESC "[" and the final "m"; an empty parameter list stays empty.
  EXPECT_EQ(sgrParameters("\x1b[1;31m"), "1;31");
  EXPECT_EQ(sgrParameters("\x1b[m"), "");
}

}  // namespace
}  // namespace viewer
