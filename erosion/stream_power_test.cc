#include "erosion/stream_power.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <numeric>
#include <vector>

namespace {

int64_t Sum(const std::vector<int32_t>& heights) { return std::accumulate(heights.begin(), heights.end(), int64_t{0}); }

// A river down a 1-D valley: a map of 3 rows whose middle row falls west
// to its end; the edges north, south and east are walls higher than any
// of it, so that only the west end drains it.
TEST(StreamPowerStep, RiverProfileReachesTheSteadyState) {
  const int width = 40, rows = 3;
  std::vector<int32_t> heights(static_cast<size_t>(width * rows), 1 << 30);
  for (int x = 1; x < width - 1; ++x) heights[static_cast<size_t>(width + x)] = x * 4096 * 20;
  heights[width] = 0;
  const double erodibility = 1e-5, uplift = 1e-3, years = 2000;
  const CellSpacing cell{10, 10};
  FlowGraph graph;
  for (int step = 0; step < 1500; ++step) {
    for (int x = 1; x < width - 1; ++x) heights[static_cast<size_t>(width + x)] += static_cast<int32_t>(uplift * years * 4096);
    ASSERT_EQ(RouteFlow(heights.data(), width, rows, cell, 1, graph), WorkEnd::kDone);
    StreamTally tally;
    ASSERT_EQ(StreamPowerStep(heights, graph, cell, erodibility * years, HUGE_VAL, 1, tally), WorkEnd::kDone);
  }
  // Along the valley the drainage grows a sample a step: S = (U / K) A^-0.5.
  for (int x = 1; x < width - 2; ++x) {
    const size_t i = static_cast<size_t>(width + x);
    ASSERT_EQ(Receiver(graph, i), i - 1);
    const double slope = (heights[i] - heights[i - 1]) / 4096.0 / 10;
    const double expected = uplift / erodibility / std::sqrt(graph.drainage[i] * 100.0);
    EXPECT_NEAR(slope, expected, 0.002 * expected + 1e-4) << x;
  }
}

// The same valley where the rivers alone would stand steeper than the
// critical slope near its head: there the slope is the critical one to the
// unit, downstream the stream power's; what slid left with the rivers.
TEST(StreamPowerStep, SlopesStandAtMostAtTheCriticalSlope) {
  const int width = 40, rows = 3;
  std::vector<int32_t> heights(static_cast<size_t>(width * rows), 1 << 30);
  for (int x = 1; x < width - 1; ++x) heights[static_cast<size_t>(width + x)] = x * 4096 * 20;
  heights[width] = 0;
  const double erodibility = 1e-4, uplift = 1e-3, years = 2000, critical = 0.3;
  const CellSpacing cell{10, 10};
  FlowGraph graph;
  for (int step = 0; step < 400; ++step) {
    for (int x = 1; x < width - 1; ++x) heights[static_cast<size_t>(width + x)] += static_cast<int32_t>(uplift * years * 4096);
    const int64_t before = Sum(heights);
    StreamTally tally;
    ASSERT_EQ(RouteFlow(heights.data(), width, rows, cell, 1, graph), WorkEnd::kDone);
    ASSERT_EQ(StreamPowerStep(heights, graph, cell, erodibility * years, critical, 1, tally), WorkEnd::kDone);
    ASSERT_EQ(tally.cut, tally.left);
    ASSERT_EQ(before - Sum(heights), tally.cut);
  }
  // S = (U / K) A^-0.5 = 1 / sqrt(samples draining): above 0.3 for fewer than 12.
  for (int x = 1; x < width - 1; ++x) {
    const size_t i = static_cast<size_t>(width + x);
    const double rise = (heights[i] - heights[i - 1]) / 4096.0;
    const double stream = uplift / erodibility / std::sqrt(graph.drainage[i] * 100.0);
    if (stream > critical) {
      EXPECT_NEAR(rise, critical * 10, 1 / 4096.0) << x;
    } else {
      EXPECT_NEAR(rise / 10, stream, 0.01 * stream) << x;
    }
  }
}

// What the rivers cut is laid in the lakes or leaves at the base levels,
// to the unit; nothing is cut below its receiver, no lake filled above its
// spill; the same heights on any threads, also where large trees are cut
// trunk first and then their parts, with lakes in both.
TEST(StreamPowerStep, ConservesMaterialAndStaysBounded) {
  const struct {
    const char* name;
    int width, height;
    int32_t (*at)(int x, int y, int width);
  } grounds[] = {
      {"rough", 61, 45,
       [](int x, int y, int width) {
         const size_t i = static_cast<size_t>(y * width + x);
         return static_cast<int32_t>(4096 * (500 + (i * 2654435761u) % 700 + static_cast<size_t>(x) * 3));
       }},
      {"pitted valleys", 300, 170,
       [](int x, int y, int) {
         return static_cast<int32_t>(4096 * (40 * std::abs(x % 100 - 50) + 7 * y +
                                             ((x * 7919 + y * 104729) * 2654435761u) % 900));
       }},
  };
  for (const auto& ground : grounds) {
    SCOPED_TRACE(ground.name);
    const int width = ground.width, height = ground.height;
    std::vector<int32_t> heights(static_cast<size_t>(width * height));
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) heights[static_cast<size_t>(y * width + x)] = ground.at(x, y, width);
    std::vector<int32_t> alone = heights;
    const int32_t low = *std::min_element(heights.begin(), heights.end());
    const int32_t high = *std::max_element(heights.begin(), heights.end());
    FlowGraph graph, graph_alone;
    StreamTally total;
    for (int step = 0; step < 20; ++step) {
      const int64_t before = Sum(heights);
      ASSERT_EQ(RouteFlow(heights.data(), width, height, {}, 4, graph), WorkEnd::kDone);
      StreamTally tally;
      ASSERT_EQ(StreamPowerStep(heights, graph, {}, 5e-5 * 5000, HUGE_VAL, 6, tally), WorkEnd::kDone);
      EXPECT_EQ(Sum(heights), before - tally.left);
      EXPECT_EQ(tally.cut, tally.laid + tally.left);
      total.laid += tally.laid;
      for (size_t i = 0; i < heights.size(); ++i) {
        EXPECT_LE(heights[i], high);
        EXPECT_GE(heights[i], low);
      }
      for (const Lake& lake : graph.lakes)
        for (uint32_t p = lake.first; p < lake.first + lake.count; ++p) EXPECT_LE(heights[graph.stack[p]], lake.level);
      ASSERT_EQ(RouteFlow(alone.data(), width, height, {}, 1, graph_alone), WorkEnd::kDone);
      StreamTally tally_alone;
      ASSERT_EQ(StreamPowerStep(alone, graph_alone, {}, 5e-5 * 5000, HUGE_VAL, 1, tally_alone), WorkEnd::kDone);
      ASSERT_EQ(alone, heights) << step;
      EXPECT_EQ(tally_alone.laid, tally.laid);
    }
    EXPECT_GT(total.laid, 0);
  }
}

}  // namespace
