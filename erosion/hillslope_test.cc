/*
 * Runs one grid through the diffusion twice, on one worker and on five, and compares the copies
 * with each other and with the untouched start. The same fixed array steers the solver and picks
 * what sum counts, so the balance covers the free samples alone.
 */
#include "erosion/hillslope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <vector>

namespace {

// Rough ground with its edge kept and a hole: the sum changes by what the
// edge gave, no height leaves the range, the roughness falls, and the bytes
// are the same on any threads.
TEST(DiffuseHillslopes, ConservesBoundsAndIsTheSameOnAnyThreads) {
  // Rows go in bands of 64 and columns in bands of 32: 5 and 3 pieces for the workers to share.
  const int width = 90, height = 300;
  std::vector<int32_t> start(static_cast<size_t>(width * height));
  for (size_t i = 0; i < start.size(); ++i) start[i] = static_cast<int32_t>((i * 2654435761u) % 400000);
  std::vector<uint8_t> fixed(start.size(), 0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (x == 0 || y == 0 || x == width - 1 || y == height - 1) fixed[static_cast<size_t>(y * width + x)] = 1;
  start[40 * width + 40] = kFixedHole;
  fixed[40 * width + 40] = 2;
  // With this ring kept, no free sample borders the hole.
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx)
      if (dx != 0 || dy != 0) fixed[static_cast<size_t>((40 + dy) * width + 40 + dx)] = 1;
  auto sum = [&](const std::vector<int32_t>& h) {
    int64_t total = 0;
    for (size_t i = 0; i < h.size(); ++i)
      if (fixed[i] == 0) total += h[i];
    return total;
  };
  std::vector<int32_t> one = start, many = start;
  int64_t gained_one = 0, gained_many = 0;
  // The full share is 300 / 100 = 3 over 10 m and 300 / 225 = 1.33 over 15 m.
  ASSERT_EQ(DiffuseHillslopes(one, width, height, fixed, {10, 15}, 300, 1, gained_one), WorkEnd::kDone);
  ASSERT_EQ(DiffuseHillslopes(many, width, height, fixed, {10, 15}, 300, 5, gained_many), WorkEnd::kDone);
  EXPECT_EQ(one, many);
  EXPECT_EQ(gained_one, gained_many);
  // Exact, since gained adds up the changes of the rounded heights.
  EXPECT_EQ(sum(one), sum(start) + gained_one);
  EXPECT_EQ(one[40 * width + 40], kFixedHole);
  for (size_t i = 0; i < one.size(); ++i) {
    if (fixed[i] != 0) {
      EXPECT_EQ(one[i], start[i]);
      continue;
    }
    EXPECT_GE(one[i], 0);
    EXPECT_LT(one[i], 400000);
  }
  // The last pair ends at column 38, short of the ring at 39.
  auto roughness = [&](const std::vector<int32_t>& h) {
    double total = 0;
    for (int y = 2; y < height - 2; ++y)
      for (int x = 2; x < 38; ++x) total += std::abs(static_cast<double>(h[y * width + x]) - h[y * width + x + 1]);
    return total;
  };
  EXPECT_LT(roughness(one), roughness(start) / 2.5);
}

}  // namespace
