#include "erosion/droplets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <numeric>
#include <vector>

namespace {

struct Window {
  int width, height;
  std::vector<int32_t> heights;
  // The view points into heights, so it must not outlive them; one flag serves all four sides.
  HeightWindow View(bool open) {
    return {heights.data(), width, height, static_cast<size_t>(width), open, open, open, open};
  }
  // The start value sets the type of the sum, which for 160 x 160 heights of up to 300 * 4096
  // units can pass 32 bits.
  int64_t Sum() const { return std::accumulate(heights.begin(), heights.end(), int64_t{0}); }
};

// A cone of the given height in metres, its top at the centre.
Window Cone(int side, double height) {
  Window window{side, side, std::vector<int32_t>(static_cast<size_t>(side) * side)};
  const double centre = (side - 1) / 2.0;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      // r is about 1 at the middle of each side and more in the corners, where the height is cut
      // to 0.
      const double r = std::hypot(x - centre, y - centre) / centre;
      window.heights[static_cast<size_t>(y) * side + x] =
          static_cast<int32_t>(std::max(0.0, 1 - r) * height * kFixedUnitsPerMetre);
    }
  return window;
}

TEST(Droplets, AFlatWindowStaysFlat) {
  Window window{100, 100, std::vector<int32_t>(10000, 12345)};
  DropletTally tally;
  RunDroplets(window.View(false), {0, 0, 100, 100, 0}, 20000, DropletKey(1, 0, 0), {10, 10}, {}, tally);
  for (const int32_t h : window.heights) ASSERT_EQ(h, 12345);
  EXPECT_EQ(tally.taken, 0);
}

// Inside a bowl nothing leaves: what is taken up is laid down, to the unit.
TEST(Droplets, WhatIsTakenIsLaidDown) {
  Window window = Cone(160, 300);
  for (int32_t& h : window.heights) h = static_cast<int32_t>(300 * kFixedUnitsPerMetre) - h;
  const int64_t before = window.Sum();
  DropletTally tally;
  RunDroplets(window.View(false), {40, 40, 80, 80, 0}, 6400, DropletKey(2, 0, 0), {10, 10}, {}, tally);
  EXPECT_GT(tally.taken, 0);
  EXPECT_EQ(tally.lost, 0);
  EXPECT_EQ(window.Sum(), before);
}

// Droplets started in the core touch no sample kDropletReach or more from
// it: every sample of the margin beyond stays as it was.
TEST(Droplets, NoDropletReachesBeyondItsReach) {
  const int core = 64, margin = 8, from = kDropletReach + margin;
  const int side = core + 2 * from;
  Window window = Cone(side, 800);
  const std::vector<int32_t> before = window.heights;
  DropletTally tally;
  RunDroplets(window.View(true), {from, from, core, core, 0}, core * core * 4, DropletKey(3, 0, 0), {10, 10}, {},
              tally);
  EXPECT_GT(tally.taken, 0);
  int changed_beyond = 0;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      const int away = std::max(std::max(from - x, x - (from + core - 1)), std::max(from - y, y - (from + core - 1)));
      const size_t i = static_cast<size_t>(y) * side + x;
      if (away >= kDropletReach && window.heights[i] != before[i]) ++changed_beyond;
    }
  EXPECT_EQ(changed_beyond, 0);
  EXPECT_EQ(tally.lost, 0);
}

// A bowl with a hole in its floor: the water that reaches the hole leaves
// with its load as over an edge; the hole stays a hole, nothing is taken
// from it or laid on it, and what the other samples lost is what left.
TEST(Droplets, AHoleIsLeftAloneAndWaterLeavesIntoIt) {
  Window window = Cone(160, 300);
  for (int32_t& h : window.heights) h = static_cast<int32_t>(300 * kFixedUnitsPerMetre) - h;
  auto hole = [](int x, int y) { return (x >= 76 && x < 84 && y >= 70 && y < 82) || (x == 50 && y == 110); };
  int64_t before = 0;
  int32_t low = INT32_MAX, high = INT32_MIN;
  for (int y = 0; y < 160; ++y)
    for (int x = 0; x < 160; ++x) {
      int32_t& h = window.heights[static_cast<size_t>(y) * 160 + x];
      if (hole(x, y)) {
        h = kFixedHole;
        continue;
      }
      before += h;
      low = std::min(low, h);
      high = std::max(high, h);
    }
  DropletTally tally;
  RunDroplets(window.View(false), {40, 40, 80, 80, 0}, 6400, DropletKey(2, 0, 0), {10, 10}, {}, tally);
  int64_t after = 0;
  for (int y = 0; y < 160; ++y)
    for (int x = 0; x < 160; ++x) {
      const int32_t h = window.heights[static_cast<size_t>(y) * 160 + x];
      if (hole(x, y)) {
        ASSERT_EQ(h, kFixedHole) << x << "," << y;
        continue;
      }
      ASSERT_GE(h, low);
      ASSERT_LE(h, high);
      after += h;
    }
  EXPECT_GT(tally.taken, 0);
  EXPECT_GT(tally.lost, 0);
  EXPECT_EQ(after, before - tally.lost);
}

// The same ground in metres, a plane falling 0.2 m a metre southwards with
// bumps, sampled 10 m apart both ways and 10 m by 20 m: the droplets take
// up the same volume from it a square metre, within the scatter of their
// starts; heights per sample taken for heights per metre would double the
// slope between rows 20 m apart.
TEST(Droplets, CellsOfTwoSpacingsErodeTheGroundInMetres) {
  auto taken_per_square_metre = [](CellSpacing cell, int width, int height) {
    Window window{width, height, std::vector<int32_t>(static_cast<size_t>(width) * height)};
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const double metres_x = x * cell.east_west, metres_y = y * cell.north_south;
        const double bumps = 2 * std::sin(metres_x * 0.09) * std::cos(metres_y * 0.07) + std::sin((metres_x + metres_y) * 0.23);
        window.heights[static_cast<size_t>(y) * width + x] =
            static_cast<int32_t>((500 - 0.2 * metres_y + bumps) * kFixedUnitsPerMetre);
      }
    DropletTally tally;
    RunDroplets(window.View(false), {0, 0, width, height, 0}, static_cast<uint64_t>(width) * height,
                DropletKey(4, 0, 0), cell, {}, tally);
    const double area = width * cell.east_west * height * cell.north_south;
    return static_cast<double>(tally.taken) / kFixedUnitsPerMetre * cell.east_west * cell.north_south / area;
  };
  const double square = taken_per_square_metre({10, 10}, 120, 240);
  const double tall = taken_per_square_metre({10, 20}, 120, 120);
  const double wide = taken_per_square_metre({20, 10}, 60, 240);
  EXPECT_GT(square, 0.05);
  EXPECT_NEAR(tall / square, 1, 0.15);
  EXPECT_NEAR(wide / square, 1, 0.15);
}

TEST(Droplets, TheSameKeyGivesTheSameHeights) {
  Window a = Cone(120, 500), b = Cone(120, 500), c = Cone(120, 500);
  DropletTally tally;
  RunDroplets(a.View(false), {0, 0, 120, 120, 0}, 5000, DropletKey(7, 1, 2), {10, 10}, {}, tally);
  RunDroplets(b.View(false), {0, 0, 120, 120, 0}, 5000, DropletKey(7, 1, 2), {10, 10}, {}, tally);
  RunDroplets(c.View(false), {0, 0, 120, 120, 0}, 5000, DropletKey(7, 2, 1), {10, 10}, {}, tally);
  EXPECT_TRUE(a.heights == b.heights);
  EXPECT_FALSE(a.heights == c.heights);
}

}  // namespace
