#include "erosion/droplets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

namespace {

struct Window {
  int width, height;
  std::vector<int32_t> heights;
  HeightWindow View(bool open) {
    return {heights.data(), width, height, static_cast<size_t>(width), open, open, open, open};
  }
  int64_t Sum() const { return std::accumulate(heights.begin(), heights.end(), int64_t{0}); }
};

// A cone of the given height in metres, its top at the centre.
Window Cone(int side, double height) {
  Window window{side, side, std::vector<int32_t>(static_cast<size_t>(side) * side)};
  const double centre = (side - 1) / 2.0;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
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

// Droplets started in the core never come within a margin of the edge.
TEST(Droplets, NoDropletReachesBeyondItsReach) {
  const int side = 64 + 2 * kDropletReach;
  Window window = Cone(side, 800);
  const std::vector<int32_t> before = window.heights;
  DropletTally tally;
  RunDroplets(window.View(true), {kDropletReach, kDropletReach, 64, 64, 0}, 64 * 64 * 4, DropletKey(3, 0, 0), {10, 10}, {},
              tally);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      const bool border = x == 0 || y == 0 || x == side - 1 || y == side - 1;
      if (border) {
        EXPECT_EQ(window.heights[static_cast<size_t>(y) * side + x], before[static_cast<size_t>(y) * side + x]);
      }
    }
  EXPECT_EQ(tally.lost, 0);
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
