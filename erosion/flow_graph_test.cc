#include "erosion/flow_graph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <functional>
#include <queue>
#include <utility>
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

// The heights a priority flood from the base levels fills every sample
// to: the lowest height water can leave it over.
std::vector<int32_t> Flooded(const std::vector<int32_t>& heights, int width, int height) {
  std::vector<int32_t> level(heights.size(), kFixedHole);
  std::priority_queue<std::pair<int32_t, int>, std::vector<std::pair<int32_t, int>>, std::greater<>> queue;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const int i = y * width + x;
      if (heights[i] != kFixedHole && IsBaseLevel(heights.data(), width, height, x, y)) {
        level[i] = heights[i];
        queue.push({heights[i], i});
      }
    }
  while (!queue.empty()) {
    const auto [at, i] = queue.top();
    queue.pop();
    if (at != level[i]) continue;
    for (int k = 0; k < 8; ++k) {
      const int x = i % width + kNeighbourX[k], y = i / width + kNeighbourY[k];
      if (x < 0 || y < 0 || x >= width || y >= height) continue;
      const int n = y * width + x;
      if (heights[n] == kFixedHole || level[n] != kFixedHole) continue;
      level[n] = std::max(heights[n], at);
      queue.push({level[n], n});
    }
  }
  return level;
}

// Each sample after its receiver, a neighbour, every sample but holes
// once, every receiver chain ending at a base level, and the drainage
// summed; the lakes hold every sample under the flood's level and no
// sample above it, each run at the flood's level, after its outlet.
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
    const uint32_t r = Receiver(graph, i);
    const int x = static_cast<int>(i % static_cast<uint32_t>(width)), y = static_cast<int>(i / static_cast<uint32_t>(width));
    if (r == i) {
      EXPECT_TRUE(IsBaseLevel(heights.data(), width, height, x, y)) << i;
    } else {
      EXPECT_LT(position[r], position[i]) << i;
      EXPECT_FALSE(IsBaseLevel(heights.data(), width, height, x, y));
      EXPECT_NE(heights[r], kFixedHole);
    }
  }
  uint64_t at_base = 0;
  for (uint32_t i = 0; i < heights.size(); ++i)
    if (heights[i] != kFixedHole && Receiver(graph, i) == i) at_base += graph.drainage[i];
  EXPECT_EQ(at_base, cells);

  const std::vector<int32_t> flooded = Flooded(heights, width, height);
  std::vector<int32_t> lake_level(heights.size(), kFixedHole);
  uint32_t after = 0;
  for (const Lake& lake : graph.lakes) {
    EXPECT_GE(lake.first, after);
    after = lake.first + lake.count;
    EXPECT_LT(position[lake.outlet], static_cast<int>(lake.first));
    EXPECT_LE(flooded[lake.outlet], lake.level);
    for (uint32_t p = lake.first; p < lake.first + lake.count; ++p) lake_level[graph.stack[p]] = lake.level;
  }
  for (uint32_t i = 0; i < heights.size(); ++i) {
    if (heights[i] == kFixedHole) continue;
    if (flooded[i] > heights[i] || lake_level[i] != kFixedHole) {
      EXPECT_EQ(lake_level[i], flooded[i]) << i;
    }
  }
}

TEST(RouteFlow, StackOrderAndDrainageOnRoughGround) {
  const int width = 37, height = 23;
  std::vector<int32_t> heights(static_cast<size_t>(width * height));
  for (size_t i = 0; i < heights.size(); ++i) heights[i] = static_cast<int32_t>((i * 2654435761u) % 1000);
  heights[5 * width + 9] = kFixedHole;
  heights[17 * width + 30] = kFixedHole;
  FlowGraph graph;
  ASSERT_EQ(RouteFlow(heights.data(), width, height, {10, 20}, 3, graph), WorkEnd::kDone);
  ExpectValidGraph(heights, width, height, graph);
  // The rough ground has many pits, all routed through lakes.
  EXPECT_GT(graph.lakes.size(), 10u);
}

TEST(RouteFlow, ClosedBowlDrainsOverItsLowestRim) {
  const int side = 21;
  // In metres: the fall to a neighbour counts up to a quarter metre more.
  constexpr int32_t kMetre = 4096;
  std::vector<int32_t> heights(static_cast<size_t>(side * side), 500 * kMetre);
  for (int y = 5; y < 16; ++y)
    for (int x = 5; x < 16; ++x)
      heights[static_cast<size_t>(y * side + x)] = ((y == 5 || y == 15 || x == 5 || x == 15) ? 900 : 100) * kMetre;
  heights[10 * side + 5] = 700 * kMetre;  // the notch
  FlowGraph graph;
  ASSERT_EQ(RouteFlow(heights.data(), side, side, {}, 1, graph), WorkEnd::kDone);
  ExpectValidGraph(heights, side, side, graph);
  ASSERT_EQ(graph.lakes.size(), 1u);
  EXPECT_EQ(graph.lakes[0].outlet, 10u * side + 5);
  EXPECT_EQ(graph.lakes[0].count, 81u);
  EXPECT_EQ(graph.lakes[0].level, 700 * kMetre);
  // The floor's 81 samples and the rim's 40, which fall steepest into the
  // bowl, drain out through the notch.
  EXPECT_EQ(graph.drainage[10 * side + 5], 121u);
}

// A flat walled on three sides drains west over itself, along paths that
// wander and meet instead of running side by side, the same on any
// threads.
TEST(RouteFlow, PathsAcrossAFlatDoNotRunSideBySide) {
  const int width = 80, height = 50;
  std::vector<int32_t> heights(static_cast<size_t>(width * height), 500);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (x == 0) {
        heights[static_cast<size_t>(y * width)] = 400;
      } else if (y == 0 || y == height - 1 || x == width - 1) {
        heights[static_cast<size_t>(y * width + x)] = 900;
      }
  FlowGraph graph, many;
  ASSERT_EQ(RouteFlow(heights.data(), width, height, {10, 10}, 1, graph), WorkEnd::kDone);
  ASSERT_EQ(RouteFlow(heights.data(), width, height, {10, 10}, 4, many), WorkEnd::kDone);
  ExpectValidGraph(heights, width, height, graph);
  EXPECT_EQ(graph.direction, many.direction);
  // Side by side, nearly all would run one way, the same diagonal.
  size_t counts[9] = {};
  for (int y = 1; y < height - 1; ++y)
    for (int x = 1; x < width - 1; ++x) ++counts[graph.direction[static_cast<size_t>(y * width + x)]];
  const size_t flat = static_cast<size_t>((width - 2) * (height - 2));
  EXPECT_LT(*std::max_element(counts, counts + 9), flat / 2);
  EXPECT_EQ(counts[0] + counts[3] + counts[5], flat);  // north-west, west, south-west
}

TEST(RouteFlow, SameGraphOnAnyThreads) {
  const int side = 300;
  std::vector<int32_t> heights = Bowl(side);
  FlowGraph one, many;
  ASSERT_EQ(RouteFlow(heights.data(), side, side, {10, 10}, 1, one), WorkEnd::kDone);
  ASSERT_EQ(RouteFlow(heights.data(), side, side, {10, 10}, 7, many), WorkEnd::kDone);
  EXPECT_EQ(one.stack, many.stack);
  EXPECT_EQ(one.direction, many.direction);
  ASSERT_EQ(one.lakes.size(), many.lakes.size());
  for (size_t k = 0; k < one.lakes.size(); ++k) {
    EXPECT_EQ(one.lakes[k].first, many.lakes[k].first);
    EXPECT_EQ(one.lakes[k].outlet, many.lakes[k].outlet);
    EXPECT_EQ(one.lakes[k].level, many.lakes[k].level);
  }
}

// Depressions inside depressions, basins that share a lake, flats at a
// pass's height, a damaged patch of holes and ground pitted at random:
// the lakes are the priority flood's, on any threads.
TEST(RouteFlow, LakesAreTheFloodsOnPittedGround) {
  struct Ground {
    const char* name;
    int width, height;
    std::function<int32_t(int x, int y)> at;
  };
  const std::vector<Ground> grounds = {
      {"pitted", 53, 41, [](int x, int y) { return static_cast<int32_t>(((x * 7919 + y * 104729) * 2654435761u) % 300); }},
      {"nested bowls", 40, 40,
       [](int x, int y) {
         const int r = std::max(std::abs(x - 20), std::abs(y - 20));
         return static_cast<int32_t>(r == 15 ? 900 : r == 8 ? 600 : r == 3 ? 400 : 100 + r);
       }},
      // Trees large enough to be split into trunks and parts, with lakes in both.
      {"pitted valleys", 300, 170,
       [](int x, int y) {
         return static_cast<int32_t>(40 * std::abs(x % 100 - 50) + 7 * y + ((x * 7919 + y * 104729) * 2654435761u) % 900);
       }},
      {"terraces", 60, 30, [](int x, int y) { return static_cast<int32_t>(((x / 6) % 3) * 50 + ((y / 5) % 2) * 20 + (x + y) % 4); }},
      {"damaged", 45, 45,
       [](int x, int y) {
         if (x > 12 && x < 17 && y > 20 && y < 30) return kFixedHole;
         if ((x * 31 + y * 17) % 97 == 0) return kFixedHole;
         return static_cast<int32_t>(1000 - 3 * x + ((x * y * 2654435761u) >> 20) % 400);
       }},
  };
  for (const Ground& ground : grounds) {
    SCOPED_TRACE(ground.name);
    std::vector<int32_t> heights(static_cast<size_t>(ground.width * ground.height));
    for (int y = 0; y < ground.height; ++y)
      for (int x = 0; x < ground.width; ++x) heights[static_cast<size_t>(y * ground.width + x)] = ground.at(x, y);
    FlowGraph one, many;
    ASSERT_EQ(RouteFlow(heights.data(), ground.width, ground.height, {10, 12}, 1, one), WorkEnd::kDone);
    ExpectValidGraph(heights, ground.width, ground.height, one);
    ASSERT_EQ(RouteFlow(heights.data(), ground.width, ground.height, {10, 12}, 5, many), WorkEnd::kDone);
    EXPECT_EQ(one.stack, many.stack);
    EXPECT_EQ(one.direction, many.direction);
    EXPECT_EQ(one.drainage, many.drainage);
  }
}

}  // namespace
