#include "viewer/select/held_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace viewer {
namespace {

HeldLines::Line lineNumbered(uint64_t index, bool complete = true) {
  HeldLines::Line line;
  line.head.number = index;
  line.index = index;
  line.complete = complete;
  return line;
}

/// Pops every line held: "INDEX:TEXT", a '*' after the index of one whose text is not all of it.
std::vector<std::string> drain(HeldLines& held) {
  std::vector<std::string> lines;
  for (; !held.empty(); held.pop()) {
    lines.push_back(std::to_string(held.front().index) + (held.front().complete ? ":" : "*:") +
                    std::string(held.frontText()));
  }
  return lines;
}

TEST(HeldLines, TextLimitIsAFragmentShrunkToTheBudgetButNeverBelow24Bytes) {
  struct Case {
    size_t lines;
    size_t limit;
  };
  const Case cases[] = {
      {0, 4096},       // nothing held: the limit is never used
      {1, 4096},
      {64, 4096},      // 64 fragments fill the budget exactly
      {65, 4032},      // one more, and each gets its share
      {1000, 262},
      {10000, 26},     // -B at its most
      {20000, 24},     // a share below 24 bytes is raised to it
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HeldLines::textLimit(c.lines), c.limit) << c.lines << " lines";
  }
}

TEST(HeldLines, KeepsTheLastLinesUpToItsCapacityOldestFirst) {
  struct Case {
    size_t capacity;
    size_t pushed;
    std::vector<std::string> held;
  };
  const Case cases[] = {
      {0, 3, {}},                      // a capacity of 0 holds nothing
      {3, 0, {}},
      {3, 2, {"1:t1", "2:t2"}},
      {3, 3, {"1:t1", "2:t2", "3:t3"}},
      {3, 4, {"2:t2", "3:t3", "4:t4"}},  // the oldest is dropped for the new one
      {3, 8, {"6:t6", "7:t7", "8:t8"}},  // round the ring more than once
      {1, 5, {"5:t5"}},
  };
  for (const Case& c : cases) {
    HeldLines held;
    held.reset(c.capacity);
    EXPECT_EQ(held.capacity(), c.capacity);
    for (uint64_t i = 1; i <= c.pushed; ++i) held.push(lineNumbered(i), "t" + std::to_string(i));
    EXPECT_EQ(drain(held), c.held) << "capacity " << c.capacity << ", " << c.pushed << " pushed";
  }
}

TEST(HeldLines, CutsATextAtTheLimitAndThenItIsNoLongerComplete) {
  const size_t limit = HeldLines::textLimit(2);
  struct Case {
    size_t length;
    size_t keptLength;
    bool complete;  // as pushed
    bool keptComplete;
  };
  const Case cases[] = {
      {0, 0, true, true},
      {limit - 1, limit - 1, true, true},
      {limit, limit, true, true},  // exactly the limit is all of it
      {limit + 1, limit, true, false},
      {3 * limit, limit, true, false},
      {10, 10, false, false},  // a text already known to be a part stays one
  };
  for (const Case& c : cases) {
    HeldLines held;
    held.reset(2);
    std::string text(c.length, 'x');
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
    held.push(lineNumbered(1, c.complete), text);
    ASSERT_FALSE(held.empty());
    EXPECT_EQ(held.frontText(), std::string_view(text).substr(0, c.keptLength)) << c.length << " bytes";
    EXPECT_EQ(held.front().complete, c.keptComplete) << c.length << " bytes";
    EXPECT_EQ(held.front().length, c.keptLength);
  }
}

TEST(HeldLines, ALineInAReusedSlotShowsOnlyItsOwnText) {
  // A long text and then a short one in the same slot: the short one must not show the rest of
  // the long one, and the copy is taken at push, not pointed to.
  HeldLines held;
  held.reset(2);
  std::string text = "a long first text";
  held.push(lineNumbered(1), text);
  held.push(lineNumbered(2), "second");
  text.assign(text.size(), '#');
  held.push(lineNumbered(3), "3");
  EXPECT_EQ(drain(held), (std::vector<std::string>{"2:second", "3:3"}));
  // Popped and pushed in turn, the ring wraps with the lines in order.
  held.push(lineNumbered(4), "four");
  held.pop();
  held.push(lineNumbered(5), "five");
  held.push(lineNumbered(6), "six");
  EXPECT_EQ(drain(held), (std::vector<std::string>{"5:five", "6:six"}));
}

TEST(HeldLines, ResetForgetsTheLinesAndTakesTheNewCapacity) {
  HeldLines held;
  held.reset(2);
  held.push(lineNumbered(1), "one");
  held.reset(3);
  EXPECT_TRUE(held.empty());
  for (uint64_t i = 2; i <= 5; ++i) held.push(lineNumbered(i), std::to_string(i));
  EXPECT_EQ(drain(held), (std::vector<std::string>{"3:3", "4:4", "5:5"}));
}

TEST(HeldLines, KeepsTheLinesHeadAndPlace) {
  HeldLines held;
  held.reset(1);
  HeldLines::Line line = lineNumbered(7);
  line.head.offset = 1234;
  line.head.form = LineForm::kDamaged;
  line.head.instant = {1797413400, 5};
  line.separator = true;
  const LineOrigin origin;
  line.origin = &origin;
  held.push(line, "text");
  const HeldLines::Line& front = held.front();
  EXPECT_EQ(front.head.offset, 1234u);
  EXPECT_EQ(front.head.form, LineForm::kDamaged);
  EXPECT_EQ(front.head.instant, (Instant{1797413400, 5}));
  EXPECT_TRUE(front.separator);
  EXPECT_EQ(front.origin, &origin);
  EXPECT_EQ(front.index, 7u);
}

}  // namespace
}  // namespace viewer
