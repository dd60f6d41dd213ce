#include "erosion/thermal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <numeric>
#include <vector>

#include "erosion/droplets.h"

namespace {

// The steepest rise between neighbours above the talus, in fixed units.
int64_t MostOverTalus(const std::vector<int32_t>& h, int width, int height, Talus talus) {
  int64_t most = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int nx = x + dx, ny = y + dy;
          if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
          const int32_t limit = dx != 0 && dy != 0 ? talus.diagonal : talus.east_west;
          most = std::max<int64_t>(most, int64_t{h[static_cast<size_t>(y) * width + x]} -
                                             h[static_cast<size_t>(ny) * width + nx] - limit);
        }
  return most;
}

TEST(Thermal, TalusOfFortyFiveDegreesIsOneCell) {
  const Talus talus = TalusOf(45, {10, 10});
  EXPECT_NEAR(talus.east_west, 10 * kFixedUnitsPerMetre, 1);
  EXPECT_NEAR(talus.diagonal, 10 * kFixedUnitsPerMetre * 1.41421356, 1);
}

// Random rough ground: the sum stays, and the slopes come within a
// centimetre of the talus.
TEST(Thermal, SlopesEndAtTheTalusAndNothingIsLost) {
  const int width = 90, height = 70;
  std::vector<int32_t> h(static_cast<size_t>(width) * height);
  srand(5);
  for (int32_t& sample : h) sample = static_cast<int32_t>(rand() % (8 * 4096));
  const int64_t before = std::accumulate(h.begin(), h.end(), int64_t{0});
  const Talus talus = TalusOf(20, {10, 10});
  std::vector<int32_t> scratch;
  bool out_of_memory = true;
  ASSERT_TRUE(ThermalSweeps(h, width, height, talus, kThermalSweeps, 3, scratch, out_of_memory));
  EXPECT_FALSE(out_of_memory);
  EXPECT_EQ(std::accumulate(h.begin(), h.end(), int64_t{0}), before);
  EXPECT_LE(MostOverTalus(h, width, height, talus), int64_t{41});
}

TEST(Thermal, AnyNumberOfThreadsGivesTheSameHeights) {
  const int width = 50, height = 77;
  std::vector<int32_t> a(static_cast<size_t>(width) * height);
  srand(9);
  for (int32_t& sample : a) sample = static_cast<int32_t>(rand() % (100 * 4096));
  std::vector<int32_t> b = a, scratch;
  bool out_of_memory;
  ASSERT_TRUE(ThermalSweeps(a, width, height, TalusOf(30, {5, 5}), 9, 1, scratch, out_of_memory));
  ASSERT_TRUE(ThermalSweeps(b, width, height, TalusOf(30, {5, 5}), 9, 8, scratch, out_of_memory));
  EXPECT_TRUE(a == b);
}

}  // namespace
