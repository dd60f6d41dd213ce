#include "erosion/landscape_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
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
  params.uplift = 0.2;
  Progress progress;
  LandscapeTally tally;
  ASSERT_EQ(EvolveLandscape(heights, width, height, {}, params, 1, progress, tally), WorkEnd::kDone);
  // The last step's graph: that of the heights with a step's uplift, at
  // all but the base levels.
  std::vector<int32_t> lifted = heights;
  for (int y = 1; y + 1 < height; ++y)
    for (int x = 1; x + 1 < width; ++x)
      lifted[static_cast<size_t>(y * width + x)] +=
          static_cast<int32_t>(params.uplift / 1000 * kLandscapeStepYears * kFixedUnitsPerMetre);
  FlowGraph graph;
  ASSERT_EQ(RouteFlow(lifted.data(), width, height, {}, 1, graph), WorkEnd::kDone);
  double distance[8];
  NeighbourDistances({}, distance);
  int checked = 0, matched = 0;
  for (uint32_t i = 0; i < heights.size(); ++i) {
    if (Receiver(graph, i) == i || graph.drainage[i] < 20) continue;
    const double slope =
        (heights[i] - heights[Receiver(graph, i)]) / kFixedUnitsPerMetre / distance[graph.direction[i]];
    const double expected = params.uplift / 1000 / params.erodibility / std::sqrt(graph.drainage[i] * 100.0);
    matched += std::abs(slope - expected) <= 0.1 * expected + 0.001;
    ++checked;
  }
  EXPECT_GT(checked, 50);
  EXPECT_GE(matched, checked * 90 / 100);
}

// Material changes only by uplift and what leaves the base levels; the
// bytes are the same on any threads; no height leaves the input's range
// but by the uplift's total.
TEST(EvolveLandscape, AccountsForMaterialOnAnyThreads) {
  const int width = 70, height = 300;
  const std::vector<int32_t> start = Bumps(width, height, 800);
  auto sum = [](const std::vector<int32_t>& h) { return std::accumulate(h.begin(), h.end(), int64_t{0}); };
  for (const double uplift : {0.0, 2.0}) {
    LandscapeParams params;
    params.years = 60000;
    params.uplift = uplift;
    std::vector<int32_t> one = start, many = start;
    Progress progress;
    LandscapeTally tally_one, tally_many;
    ASSERT_EQ(EvolveLandscape(one, width, height, {10, 12}, params, 1, progress, tally_one), WorkEnd::kDone);
    ASSERT_EQ(EvolveLandscape(many, width, height, {10, 12}, params, 6, progress, tally_many), WorkEnd::kDone);
    EXPECT_EQ(one, many);
    EXPECT_EQ(sum(one), sum(start) + tally_one.lifted - tally_one.left);
    EXPECT_GT(tally_one.cut, 0);
    EXPECT_EQ(tally_one.lifted > 0, uplift > 0);
    EXPECT_GE(*std::min_element(one.begin(), one.end()), *std::min_element(start.begin(), start.end()));
    EXPECT_LE(*std::max_element(one.begin(), one.end()),
              *std::max_element(start.begin(), start.end()) + uplift / 1000 * params.years * kFixedUnitsPerMetre);
  }
}

// A plain that nothing wears rises by the whole uplift, above the input's
// top, but for a rim that stands at the critical slope over the map's
// edge, which stays where it was.
TEST(EvolveLandscape, UpliftRaisesAPlainAboveTheInputsTop) {
  const int side = 41;
  const int32_t plain = static_cast<int32_t>(100 * kFixedUnitsPerMetre);
  std::vector<int32_t> heights(static_cast<size_t>(side * side), plain);
  LandscapeParams params;
  params.years = 1e5;
  params.erodibility = 0;
  params.softness = 0;
  params.uplift = 1;
  Progress progress;
  LandscapeTally tally;
  ASSERT_EQ(EvolveLandscape(heights, side, side, {10, 10}, params, 1, progress, tally), WorkEnd::kDone);
  const int32_t lifted = static_cast<int32_t>(100 * kFixedUnitsPerMetre);
  EXPECT_EQ(heights[static_cast<size_t>(side * side / 2)], plain + lifted);
  EXPECT_EQ(heights[0], plain);
  // Beside the edge: 0.6 of 10 m above it.
  EXPECT_NEAR(heights[static_cast<size_t>(side * (side / 2) + 1)] - plain, 6 * kFixedUnitsPerMetre, 1);
  EXPECT_EQ(tally.cut, tally.left);
  EXPECT_GT(tally.lifted, 0);
}

}  // namespace
