#include "erosion/flow_graph.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// A bowl whose rim is higher than its floor: a closed depression 9 x 9
// with a notch on the west, in fixed units; a hole in the north-east.
std::vector<int32_t> Bowl(int side) {
  std::vector<int32_t> heights(static_cast<size_t>(side * side));
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      const int dx = x - side / 2, dy = y - side / 2;
      heights[static_cast<size_t>(y * side + x)] = 1000 + 50 * (dx * dx + dy * dy) % 97 - 20 * (dx * dx + dy * dy);
    }
  return heights;
}

// Each sample after its receiver, every sample but holes once, every
// receiver chain ending at a base level, and the drainage summed.
void ExpectValidGraph(const std::vector<int32_t>& heights, int width, int height, const FlowGraph& graph) {
  std::vector<int> position(heights.size(), -1);
  for (size_t p = 0; p < graph.stack.size(); ++p) {
    ASSERT_EQ(position[graph.stack[p]], -1);
    position[graph.stack[p]] = static_cast<int>(p);
  }
  uint64_t cells = 0;
  for (uint32_t i = 0; i < heights.size(); ++i) {
    if (heights[i] == kFixedHole) {
      EXPECT_EQ(position[i], -1);
      continue;
    }
    ++cells;
    ASSERT_GE(position[i], 0);
    const uint32_t r = graph.receiver[i];
    const int x = static_cast<int>(i % static_cast<uint32_t>(width)), y = static_cast<int>(i / static_cast<uint32_t>(width));
    if (r == i) {
      EXPECT_TRUE(IsBaseLevel(heights.data(), width, height, x, y)) << i;
    } else {
      EXPECT_LT(position[r], position[i]) << i;
      EXPECT_LE(graph.level[r], graph.level[i]);
      EXPECT_GE(graph.level[i], heights[i]);
      EXPECT_FALSE(IsBaseLevel(heights.data(), width, height, x, y));
    }
  }
  uint64_t at_base = 0;
  for (uint32_t i = 0; i < heights.size(); ++i)
    if (heights[i] != kFixedHole && graph.receiver[i] == i) at_base += graph.drainage[i];
  EXPECT_EQ(at_base, cells);
}

TEST(RouteFlow, StackOrderAndDrainageOnRoughGround) {
  const int width = 37, height = 23;
  std::vector<int32_t> heights(static_cast<size_t>(width * height));
  for (size_t i = 0; i < heights.size(); ++i) heights[i] = static_cast<int32_t>((i * 2654435761u) % 1000);
  heights[5 * width + 9] = kFixedHole;
  heights[17 * width + 30] = kFixedHole;
  FlowGraph graph;
  ASSERT_EQ(RouteFlow(heights.data(), width, height, {10, 20}, 3, graph), WorkEnd::kDone);
  AccumulateDrainage(graph);
  ExpectValidGraph(heights, width, height, graph);
  // The rough ground has many pits, all routed through lakes.
  EXPECT_GT(graph.lakes.size(), 10u);
}

TEST(RouteFlow, ClosedBowlDrainsOverItsLowestRim) {
  const int side = 21;
  std::vector<int32_t> heights(static_cast<size_t>(side * side), 500);
  for (int y = 5; y < 16; ++y)
    for (int x = 5; x < 16; ++x) heights[static_cast<size_t>(y * side + x)] = (y == 5 || y == 15 || x == 5 || x == 15) ? 900 : 100;
  heights[10 * side + 5] = 700;  // the notch
  FlowGraph graph;
  ASSERT_EQ(RouteFlow(heights.data(), side, side, {}, 1, graph), WorkEnd::kDone);
  AccumulateDrainage(graph);
  ExpectValidGraph(heights, side, side, graph);
  ASSERT_EQ(graph.lakes.size(), 1u);
  EXPECT_EQ(graph.lakes[0].outlet, 10u * side + 5);
  EXPECT_EQ(graph.lakes[0].count, 81u);
  EXPECT_EQ(graph.level[10 * side + 10], 700);
  // The floor's 81 samples and the notch drain out through the notch.
  EXPECT_EQ(graph.drainage[10 * side + 5], 82u);
}

TEST(RouteFlow, SameGraphOnAnyThreads) {
  const int side = 300;
  std::vector<int32_t> heights = Bowl(side);
  FlowGraph one, many;
  ASSERT_EQ(RouteFlow(heights.data(), side, side, {10, 10}, 1, one), WorkEnd::kDone);
  ASSERT_EQ(RouteFlow(heights.data(), side, side, {10, 10}, 7, many), WorkEnd::kDone);
  EXPECT_EQ(one.stack, many.stack);
  EXPECT_EQ(one.receiver, many.receiver);
}

}  // namespace
