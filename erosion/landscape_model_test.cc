#include "erosion/landscape_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "erosion/flow_graph.h"

namespace {

// Bumpy ground of width x height samples: a tilted plane with ripples, in
// fixed units.
std::vector<int32_t> Bumps(int width, int height, double metres) {
  std::vector<int32_t> heights(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      heights[static_cast<size_t>(y * width + x)] = static_cast<int32_t>(
          (metres * (0.5 + 0.25 * std::sin(x * 0.37 + y * 0.11) * std::cos(y * 0.29 - x * 0.05)) +
           0.3 * metres * ((x * 7919 + y * 104729) % 101) / 101.0) *
          kFixedUnitsPerMetre);
  return heights;
}

TEST(EvolveLandscape, SteadyStateMatchesStreamPower) {
  const int width = 64, height = 48;
  std::vector<int32_t> heights = Bumps(width, height, 200);
  LandscapeParams params;
  params.years = 3e6;
  params.erodibility = 2e-5;
  params.softness = 0;
  params.uplift = 1;
  Progress progress;
  LandscapeTally tally;
  ASSERT_EQ(EvolveLandscape(heights, width, height, {}, params, 1, progress, tally), WorkEnd::kDone);
  FlowGraph graph;
  ASSERT_EQ(RouteFlow(heights.data(), width, height, {}, 1, graph), WorkEnd::kDone);
  AccumulateDrainage(graph);
  int checked = 0;
  for (uint32_t i = 0; i < heights.size(); ++i) {
    if (graph.receiver[i] == i || graph.drainage[i] < 20) continue;
    const double slope = (heights[i] - heights[graph.receiver[i]]) / kFixedUnitsPerMetre / ReceiverDistance(graph, i, {});
    const double expected = params.uplift / 1000 / params.erodibility / std::sqrt(graph.drainage[i] * 100.0);
    EXPECT_NEAR(slope, expected, 0.05 * expected + 0.001) << i << " " << graph.drainage[i];
    ++checked;
  }
  EXPECT_GT(checked, 20);
}

}  // namespace
