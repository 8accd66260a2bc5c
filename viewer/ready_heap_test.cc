#include "viewer/ready_heap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <queue>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace viewer {
namespace {

/// A line taken in the merge: its input and its stamp.
using Taken = std::pair<size_t, Instant>;

/// Merges `inputs` (each its lines' stamps, in the order read) with the heap: the earliest input's
/// line is taken, then the input moves on to its next line or leaves.
std::vector<Taken> mergeWithHeap(const std::vector<std::vector<Instant>>& inputs) {
  ReadyHeap heap;
  std::vector<size_t> next(inputs.size(), 0);
  for (size_t i = 0; i < inputs.size(); ++i) {
    if (!inputs[i].empty()) heap.add(inputs[i][next[i]++], i);
  }
  std::vector<Taken> taken;
  while (!heap.empty()) {
    const size_t input = heap.earliest();
    taken.emplace_back(input, inputs[input][next[input] - 1]);
    if (next[input] < inputs[input].size()) {
      heap.moveEarliest(inputs[input][next[input]++]);
    } else {
      heap.removeEarliest();
    }
  }
  return taken;
}

/// The same merge with the standard library's heap, ordered by (stamp, input) smallest first: of
/// equal stamps, the input with the lower number.
std::vector<Taken> mergeWithPriorityQueue(const std::vector<std::vector<Instant>>& inputs) {
  using Key = std::tuple<Instant, size_t>;
  std::priority_queue<Key, std::vector<Key>, std::greater<Key>> queue;
  std::vector<size_t> next(inputs.size(), 0);
  for (size_t i = 0; i < inputs.size(); ++i) {
    if (!inputs[i].empty()) queue.emplace(inputs[i][next[i]++], i);
  }
  std::vector<Taken> taken;
  while (!queue.empty()) {
    const auto [instant, input] = queue.top();
    queue.pop();
    taken.emplace_back(input, instant);
    if (next[input] < inputs[input].size()) queue.emplace(inputs[input][next[input]++], input);
  }
  return taken;
}

/// `count` inputs of `lines` lines each, stamps from a small set so that many are equal.
std::vector<std::vector<Instant>> manyTies(size_t count, size_t lines) {
  std::vector<std::vector<Instant>> inputs(count);
  uint64_t state = 12345;
  for (auto& input : inputs) {
    for (size_t i = 0; i < lines; ++i) {
      state = state * 6364136223846793005u + 1442695040888963407u;
      input.push_back({static_cast<int64_t>(state >> 62), static_cast<int32_t>((state >> 40) % 3)});
    }
  }
  return inputs;
}

struct Case {
  std::string name;
  std::vector<std::vector<Instant>> inputs;
  std::vector<size_t> order;  // the inputs in the order their lines are taken, when given
};

TEST(ReadyHeap, TakesLinesAsAPriorityQueueOfStampThenInput) {
  const Instant a{1797413400, 0};
  const Instant b{1797413400, 1};
  const Instant c{1797413401, 0};
  const std::vector<Case> cases = {
      {"one input", {{a, b, c}}, {0, 0, 0}},
      {"equal stamps: the lower input first", {{a}, {a}, {a}}, {0, 1, 2}},
      {"equal stamps named last first still go by input", {{c}, {a, a}, {a}}, {1, 1, 2, 0}},
      {"two inputs interleaved", {{a, c}, {b, c}}, {0, 1, 0, 1}},
      {"two inputs, each line equal to the other's", {{a, b, c}, {a, b, c}}, {0, 1, 0, 1, 0, 1}},
      {"a line earlier than its input's last", {{c, a}, {b}}, {1, 0, 0}},
      {"nanoseconds decide within a second", {{{5, 999999999}}, {{6, 0}}, {{5, 1}}}, {2, 0, 1}},
      {"before 1970 and after", {{{1, 0}}, {{-1, 500000000}}, {{0, 0}}, {{-2, 0}}}, {3, 1, 2, 0}},
      {"the ends of the stamp range", {{{253402300799, 999999999}}, {{-62135596800, 0}}}, {1, 0}},
      {"an input with no line", {{}, {a}, {}}, {1}},
      {"no inputs", {}, {}},
      {"three inputs of ties, heap deeper than two", {{a, a}, {a, b}, {a}, {b}, {a}}, {0, 0, 1, 2, 4, 1, 3}},
      {"many inputs, many ties", manyTies(37, 20), {}},
      {"ten thousand one-line inputs", manyTies(10000, 1), {}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const std::vector<Taken> heap = mergeWithHeap(test.inputs);
    EXPECT_EQ(heap, mergeWithPriorityQueue(test.inputs));
    if (test.order.empty()) continue;
    std::vector<size_t> order;
    order.reserve(heap.size());
    for (const Taken& line : heap) order.push_back(line.first);
    EXPECT_EQ(order, test.order);
  }
}

}  // namespace
}  // namespace viewer
