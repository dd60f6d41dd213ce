/*
 * Checks on sine-made ground that ErodeArea gives an area the same heights whether it is eroded
 * alone or within a larger one, in a bounded world and in one without edges, and on any number of
 * threads. Hills makes the same map for the same size, and Eroded runs a bounded world that is
 * exactly that map, so two results can be compared sample by sample.
 */
#include "erosion/erode_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Rolling 16-bit ground of width x height samples, 10 m apart, 0 to 2000 m.
Map Hills(int width, int height) {
  Map map;
  map.width = width;
  map.height = height;
  map.depth = Depth::k16;
  map.samples.resize(2 * static_cast<size_t>(width) * height);
  // The two swings add up to 15000 at most, so the values stay within 17768 to 47768 and never
  // wrap in 16 bits.
  uint16_t* const samples = reinterpret_cast<uint16_t*>(map.samples.data());
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      samples[static_cast<size_t>(y) * width + x] = static_cast<uint16_t>(
          32768 + 12000 * std::sin(x * 0.031) * std::cos(y * 0.027) + 3000 * std::sin((x + 2 * y) * 0.11));
  return map;
}

// ErodeArea takes its map by value, so the caller's map can serve several runs. A run that does
// not end in kDone fails the test, yet its result is still returned.
FixedArea Eroded(const Map& map, const Area& area, const ErosionParams& params, int threads) {
  Progress progress = StartProgress(0, "droplets");
  ErosionTally tally;
  FixedArea result;
  EXPECT_EQ(ErodeArea(map, 0, 0, {true, map.width, map.height}, area, {10, 10}, params, threads, progress, tally, result),
            ErosionEnd::kDone);
  return result;
}

TEST(ErodeMap, AnAreaErodedAloneIsThatPartOfTheWhole) {
  const Map map = Hills(700, 600);
  ErosionParams params;
  params.thermal_degrees = 30;
  const FixedArea whole = Eroded(map, {0, 0, 700, 600}, params, 4);
  // One area inside the map, one in its top-left corner and one that ends at its bottom-right: 500
  // + 200 = 700 and 450 + 150 = 600.
  for (const Area area : {Area{300, 200, 129, 129}, Area{0, 0, 65, 300}, Area{500, 450, 200, 150}}) {
    const FixedArea part = Eroded(map, area, params, 3);
    size_t differing = 0;
    for (int64_t y = 0; y < area.height; ++y)
      for (int64_t x = 0; x < area.width; ++x)
        differing += part.heights[static_cast<size_t>(y * area.width + x)] !=
                     whole.heights[static_cast<size_t>((area.y + y) * 700 + area.x + x)];
    EXPECT_EQ(differing, 0u) << area.x << "," << area.y;
  }
}

// In a world without edges the sliding is a bounded number of sweeps: an
// area eroded alone, read with their reach, is that part of a larger area
// eroded, on ground steep enough for the sweeps to reach their farthest.
TEST(ErodeMap, AnAreaOfAWorldWithoutEdgesIsThatPartOfALargerOne) {
  const Map map = Hills(3000, 3000);
  const ErosionWorld world{false, 0, 0};
  ErosionParams params;
  params.droplets = 0;
  params.thermal_degrees = 5;
  auto eroded = [&](const Area& area) {
    // The input must lie within the 3000 x 3000 samples, since the map stands in for a world that
    // has no edge to stop at.
    const Area input = ErosionInputArea(world, area, params);
    EXPECT_TRUE(input.x >= 0 && input.y >= 0 && input.x + input.width <= 3000 && input.y + input.height <= 3000);
    Progress progress = StartProgress(0, "droplets");
    ErosionTally tally;
    FixedArea result;
    EXPECT_EQ(ErodeArea(map, 0, 0, world, area, {10, 10}, params, 4, progress, tally, result), ErosionEnd::kDone);
    return result;
  };
  const Area large{1300, 1300, 300, 300}, small{1350, 1420, 90, 60};
  const FixedArea whole = eroded(large), part = eroded(small);
  // The small area starts 50 samples right of and 120 below the large one's corner, so its first
  // sample is the large one's 120 * 300 + 50 = 36050.
  size_t differing = 0;
  for (int64_t y = 0; y < small.height; ++y)
    for (int64_t x = 0; x < small.width; ++x)
      differing += part.heights[static_cast<size_t>(y * small.width + x)] !=
                   whole.heights[static_cast<size_t>((small.y - large.y + y) * large.width + small.x - large.x + x)];
  EXPECT_EQ(differing, 0u);
}

// A metre is 4096 units, so 1.5 m gives 6144; -1e9 m is far past 32 bits and is held at the lower
// limit.
TEST(ErodeMap, ASampleWithoutAHeightIsAHole) {
  EXPECT_EQ(FixedOfMetres(std::numeric_limits<double>::quiet_NaN()), kFixedHole);
  EXPECT_EQ(FixedOfMetres(-1e9), -2147483000);
  EXPECT_EQ(FixedOfMetres(1.5), 6144);
}

TEST(ErodeMap, AnyNumberOfThreadsGivesTheSameHeights) {
  const Map map = Hills(600, 333);
  ErosionParams params;
  params.droplets = 0.7;
  const FixedArea one = Eroded(map, {0, 0, 600, 333}, params, 1);
  const FixedArea many = Eroded(map, {0, 0, 600, 333}, params, 9);
  EXPECT_TRUE(one.heights == many.heights);
}

}  // namespace
