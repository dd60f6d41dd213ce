#include "erosion/thermal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

#include "erosion/droplets.h"

namespace {

// The steepest rise between neighbours above the talus, in fixed units,
// over the eight neighbours of every sample; holes left out.
int64_t MostOverTalus(const std::vector<int32_t>& h, int width, int height, Talus talus) {
  int64_t most = INT64_MIN;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int nx = x + dx, ny = y + dy;
          if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
          const int32_t a = h[static_cast<size_t>(y) * width + x], b = h[static_cast<size_t>(ny) * width + nx];
          if (a == kFixedHole || b == kFixedHole) continue;
          const int32_t limit = dx != 0 && dy != 0 ? talus.diagonal : dx != 0 ? talus.east_west : talus.north_south;
          most = std::max<int64_t>(most, int64_t{a} - b - limit);
        }
  return most;
}

int64_t SumOf(const std::vector<int32_t>& h) {
  int64_t sum = 0;
  for (const int32_t sample : h) sum += sample == kFixedHole ? 0 : sample;
  return sum;
}

TEST(Thermal, TalusOfFortyFiveDegreesIsOneCell) {
  const Talus talus = TalusOf(45, {10, 10});
  EXPECT_NEAR(talus.east_west, 10 * kFixedUnitsPerMetre, 1);
  EXPECT_NEAR(talus.diagonal, 10 * kFixedUnitsPerMetre * 1.41421356, 1);
}

TEST(Thermal, TheTalusIsTheTangentOfTheAngle) {
  for (const double degrees : {1.0, 12.5, 35.0, 60.0, 89.0}) {
    const Talus talus = TalusOf(degrees, {1, 1});
    EXPECT_NEAR(talus.east_west, std::tan(degrees * M_PI / 180) * kFixedUnitsPerMetre, 1) << degrees;
  }
}

// Ground of each kind settled at each talus and cell spacing: no pair of
// the eight neighbours steeper than the talus by more than a unit, the sum
// the same to the unit, and no height outside those of the input.
TEST(Thermal, AnyGroundSettlesToTheTalusAndNothingIsLost) {
  const int width = 97, height = 83;
  struct Ground {
    const char* name;
    int32_t (*at)(int x, int y);
  };
  const Ground grounds[] = {
      {"rough", [](int, int) { return static_cast<int32_t>(rand() % (300 * 4096)); }},
      {"cone", [](int x, int y) {
         return static_cast<int32_t>(std::max(0.0, 2000 - 40 * std::hypot(x - 40.0, y - 45.0)) * 4096);
       }},
      {"cliff", [](int x, int y) { return x + y / 3 > 60 ? 1500 * 4096 : 0; }},
      {"spike", [](int x, int y) { return x == 70 && y == 20 ? 2000000000 : -2000000000 + x * y; }},
  };
  const CellSpacing cells[] = {{1, 1}, {10, 5}, {0.5, 30}, {100, 100}};
  srand(5);
  for (const Ground& ground : grounds)
    for (const double degrees : {1.0, 20.0, 35.0, 60.0, 89.0})
      for (const CellSpacing cell : cells) {
        std::vector<int32_t> h(static_cast<size_t>(width) * height);
        for (int y = 0; y < height; ++y)
          for (int x = 0; x < width; ++x) h[static_cast<size_t>(y) * width + x] = ground.at(x, y);
        const auto [low, high] = std::minmax_element(h.begin(), h.end());
        const int32_t lowest = *low, highest = *high;
        const int64_t before = SumOf(h);
        const Talus talus = TalusOf(degrees, cell);
        ASSERT_EQ(SettleToTalus(h, width, height, talus, 3), WorkEnd::kDone);
        const std::string name = std::string(ground.name) + " at " + std::to_string(degrees) + " degrees, cells " +
                                 std::to_string(cell.east_west) + " x " + std::to_string(cell.north_south);
        EXPECT_LE(MostOverTalus(h, width, height, talus), 1) << name;
        EXPECT_EQ(SumOf(h), before) << name;
        EXPECT_GE(*std::min_element(h.begin(), h.end()), lowest) << name;
        EXPECT_LE(*std::max_element(h.begin(), h.end()), highest) << name;
      }
}

// A slope far steeper than the talus and hundreds of samples long settles
// too, as it does not in a fixed number of sweeps.
TEST(Thermal, ALongSteepSlopeSettles) {
  const int width = 400, height = 40;
  std::vector<int32_t> h(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) h[static_cast<size_t>(y) * width + x] = x < 200 ? (200 - x) * 4 * 4096 : 0;
  const Talus talus = TalusOf(35, {1, 1});
  std::vector<int32_t> swept = h, scratch;
  ASSERT_EQ(ThermalSweeps(swept, width, height, talus, kThermalSweeps, 2, scratch), WorkEnd::kDone);
  EXPECT_GT(MostOverTalus(swept, width, height, talus), 4096);
  ASSERT_EQ(SettleToTalus(h, width, height, talus, 2), WorkEnd::kDone);
  EXPECT_LE(MostOverTalus(h, width, height, talus), 1);
}

// A part of a world without edges is swept alone: a change of one sample
// reaches no farther than kThermalSweepReach samples a sweep.
TEST(Thermal, ASweepReachesNoFartherThanItsReach) {
  const int side = 161, middle = 80, sweeps = 6;
  std::vector<int32_t> a(static_cast<size_t>(side) * side);
  srand(3);
  for (int32_t& sample : a) sample = static_cast<int32_t>(rand() % (400 * 4096));
  std::vector<int32_t> b = a, scratch;
  b[static_cast<size_t>(middle) * side + middle] += 3000 * 4096;
  const Talus talus = TalusOf(30, {10, 10});
  ASSERT_EQ(ThermalSweeps(a, side, side, talus, sweeps, 2, scratch), WorkEnd::kDone);
  ASSERT_EQ(ThermalSweeps(b, side, side, talus, sweeps, 2, scratch), WorkEnd::kDone);
  int farthest = 0;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x)
      if (a[static_cast<size_t>(y) * side + x] != b[static_cast<size_t>(y) * side + x])
        farthest = std::max({farthest, std::abs(x - middle), std::abs(y - middle)});
  EXPECT_LE(farthest, sweeps * kThermalSweepReach);
  EXPECT_GT(farthest, sweeps);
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
  const Talus talus = TalusOf(20, {10, 10});
  ASSERT_EQ(SettleToTalus(h, width, height, talus, 3), WorkEnd::kDone);
  EXPECT_LE(MostOverTalus(h, width, height, talus), 1);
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
  const int width = 150, height = 277;
  std::vector<int32_t> a(static_cast<size_t>(width) * height);
  srand(9);
  for (int32_t& sample : a) sample = static_cast<int32_t>(rand() % (100 * 4096));
  std::vector<int32_t> b = a, c = a, d = a, scratch;
  ASSERT_EQ(ThermalSweeps(a, width, height, TalusOf(30, {5, 5}), 9, 1, scratch), WorkEnd::kDone);
  ASSERT_EQ(ThermalSweeps(b, width, height, TalusOf(30, {5, 5}), 9, 8, scratch), WorkEnd::kDone);
  EXPECT_TRUE(a == b);
  ASSERT_EQ(SettleToTalus(c, width, height, TalusOf(30, {5, 5}), 1), WorkEnd::kDone);
  ASSERT_EQ(SettleToTalus(d, width, height, TalusOf(30, {5, 5}), 7), WorkEnd::kDone);
  EXPECT_TRUE(c == d);
}

}  // namespace
