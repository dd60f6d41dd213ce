#include "erosion/thermal.h"

#include <gtest/gtest.h>

#include <cmath>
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
  ASSERT_EQ(ThermalSweeps(h, width, height, talus, kThermalSweeps, 3, scratch), WorkEnd::kDone);
  EXPECT_EQ(std::accumulate(h.begin(), h.end(), int64_t{0}), before);
  EXPECT_LE(MostOverTalus(h, width, height, talus), int64_t{41});
}

// Rows 5 m apart and columns 10 m apart: a rise of 7 m a sample is within a
// talus of 45 degrees from column to column, and beyond it from row to row.
TEST(Thermal, TheTalusHoldsAlongEachAxisOverItsSpacing) {
  const CellSpacing cell{10, 5};
  const Talus talus = TalusOf(45, cell);
  EXPECT_NEAR(talus.east_west, 10 * kFixedUnitsPerMetre, 1);
  EXPECT_NEAR(talus.north_south, 5 * kFixedUnitsPerMetre, 1);
  EXPECT_NEAR(talus.diagonal, std::hypot(10, 5) * kFixedUnitsPerMetre, 1);
  const int side = 20;
  for (const bool along_rows : {true, false}) {
    std::vector<int32_t> h(static_cast<size_t>(side) * side);
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x)
        h[static_cast<size_t>(y) * side + x] = static_cast<int32_t>(7 * (along_rows ? x : y) * kFixedUnitsPerMetre);
    const std::vector<int32_t> before = h;
    std::vector<int32_t> scratch;
    ASSERT_EQ(ThermalSweeps(h, side, side, talus, 8, 2, scratch), WorkEnd::kDone);
    EXPECT_EQ(h == before, along_rows);
  }
}

// A hole in rough ground neither gives nor takes: it stays a hole and the
// other samples keep their sum.
TEST(Thermal, AHoleNeitherGivesNorTakes) {
  const int width = 60, height = 50;
  std::vector<int32_t> h(static_cast<size_t>(width) * height);
  srand(7);
  for (int32_t& sample : h) sample = static_cast<int32_t>(rand() % (40 * 4096));
  auto hole = [](int x, int y) { return (x >= 20 && x < 26 && y >= 10 && y < 30) || (x == 40 && y == 40); };
  int64_t before = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      int32_t& sample = h[static_cast<size_t>(y) * width + x];
      if (hole(x, y))
        sample = kFixedHole;
      else
        before += sample;
    }
  std::vector<int32_t> scratch;
  ASSERT_EQ(ThermalSweeps(h, width, height, TalusOf(20, {10, 10}), kThermalSweeps, 3, scratch), WorkEnd::kDone);
  int64_t after = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const int32_t sample = h[static_cast<size_t>(y) * width + x];
      if (hole(x, y))
        EXPECT_EQ(sample, kFixedHole);
      else
        after += sample;
    }
  EXPECT_EQ(after, before);
}

TEST(Thermal, AnyNumberOfThreadsGivesTheSameHeights) {
  const int width = 50, height = 77;
  std::vector<int32_t> a(static_cast<size_t>(width) * height);
  srand(9);
  for (int32_t& sample : a) sample = static_cast<int32_t>(rand() % (100 * 4096));
  std::vector<int32_t> b = a, scratch;
  ASSERT_EQ(ThermalSweeps(a, width, height, TalusOf(30, {5, 5}), 9, 1, scratch), WorkEnd::kDone);
  ASSERT_EQ(ThermalSweeps(b, width, height, TalusOf(30, {5, 5}), 9, 8, scratch), WorkEnd::kDone);
  EXPECT_TRUE(a == b);
}

}  // namespace
