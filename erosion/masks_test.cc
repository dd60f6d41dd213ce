#include "erosion/masks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "erosion/mask_math.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

int32_t Fixed(double metres) { return static_cast<int32_t>(std::lround(metres * kFixedUnitsPerMetre)); }

struct Ground {
  int width, height;
  std::vector<int32_t> before, after;
  std::vector<uint32_t> drainage;
  CellSpacing cell{10, 10};

  Ground(int w, int h) : width(w), height(h), before(static_cast<size_t>(w) * h), after(before.size()) {}
  int32_t& at(int x, int y) { return after[static_cast<size_t>(y) * width + x]; }
  MaskInput Input() const { return {before.data(), after.data(), width, height, cell, drainage.data()}; }
  std::vector<uint16_t> Of(Mask mask, int threads = 2) const {
    std::vector<uint16_t> samples;
    EXPECT_EQ(MakeMask(mask, Input(), threads, samples), WorkEnd::kDone);
    return samples;
  }
};

TEST(MaskMath, TheLogarithmIsExactAtPowersOfTwoAndTruncatedBetween) {
  for (int power = -30; power <= 60; ++power)
    EXPECT_EQ(Log2Fixed(std::ldexp(1.0, power)), int64_t{power} << kLog2Bits) << power;
  for (double x = 1e-6; x < 1e15; x *= 1.37) {
    const double exact = std::log2(x) * (1 << kLog2Bits);
    EXPECT_LE(static_cast<double>(Log2Fixed(x)), exact + 1e-3) << x;
    EXPECT_GE(static_cast<double>(Log2Fixed(x)), exact - 2) << x;
  }
}

TEST(MaskMath, TheArctangentIsLibmsWithinItsLastPlaces) {
  for (double t = 0; t < 1e6; t = t * 1.21 + 1e-4) EXPECT_NEAR(Arctangent(t), std::atan(t), 4e-16) << t;
  EXPECT_EQ(Arctangent(0), 0);
  EXPECT_NEAR(Arctangent(1), kPi / 4, 2e-16);
  EXPECT_NEAR(Arctangent(std::numeric_limits<double>::infinity()), kPi / 2, 2e-16);
}

// A plane's slope is the same everywhere, its edges too, and it has no
// curvature.
TEST(Masks, APlaneHasItsSlopeEverywhereAndNoCurvature) {
  struct Case {
    double east, south;  // metres of rise a sample
    CellSpacing cell;
    double degrees;
  };
  const Case cases[] = {
      {10, 0, {10, 10}, 45},
      {0, -5, {10, 5}, 45},
      {1, 0, {10, 10}, std::atan(0.1) * 180 / kPi},
      {3, 4, {10, 10}, std::atan(0.5) * 180 / kPi},
      {40, 0, {1, 1}, std::atan(40.0) * 180 / kPi},
      {0, 0, {10, 10}, 0},
  };
  for (const Case& c : cases) {
    Ground ground(9, 7);
    ground.cell = c.cell;
    for (int y = 0; y < ground.height; ++y)
      for (int x = 0; x < ground.width; ++x) ground.at(x, y) = Fixed(500 + c.east * x + c.south * y);
    const std::vector<uint16_t> slope = ground.Of(Mask::kSlope);
    const std::vector<uint16_t> curvature = ground.Of(Mask::kCurvature);
    for (size_t i = 0; i < slope.size(); ++i) {
      EXPECT_NEAR(slope[i], c.degrees / 90 * kMaskTop, 1) << c.east << " " << c.south << " at " << i;
      EXPECT_EQ(curvature[i], 32768) << i;
    }
  }
}

// A cone is convex: above the middle of the curvature mask; a bowl below
// it, as far.
TEST(Masks, AConeIsConvexAndABowlConcave) {
  Ground cone(31, 31), bowl(31, 31);
  for (int y = 0; y < 31; ++y)
    for (int x = 0; x < 31; ++x) {
      const double r = 10 * std::hypot(x - 15, y - 15);
      cone.at(x, y) = Fixed(1000 - 0.5 * r);
      bowl.at(x, y) = Fixed(1000 + 0.5 * r);
    }
  const std::vector<uint16_t> convex = cone.Of(Mask::kCurvature), concave = bowl.Of(Mask::kCurvature);
  for (int y = 1; y < 30; ++y)
    for (int x = 1; x < 30; ++x) {
      if (std::hypot(x - 15, y - 15) > 12) continue;
      const size_t i = static_cast<size_t>(y) * 31 + x;
      EXPECT_GT(convex[i], 32768) << x << "," << y;
      EXPECT_LT(concave[i], 32768) << x << "," << y;
      EXPECT_NEAR(convex[i] + concave[i], 65536, 1) << x << "," << y;
    }
  // 50 m from its tip the cone bends by -0.5/r = -1/100 per metre, the
  // mask full at 1/16.
  EXPECT_NEAR(convex[10 * 31 + 15], 65535 * (0.5 + 0.01 * 8), 100);
}

TEST(Masks, DepositionAndWearAreTheChangeOnALogarithmicScale) {
  const double changes[] = {0.25, 1, 16, 64, 255.75, 0, -0.25, -4, -1000, 2000};
  Ground ground(std::size(changes), 1);
  for (size_t i = 0; i < std::size(changes); ++i) {
    ground.before[i] = Fixed(300);
    ground.after[i] = Fixed(300 + changes[i]);
  }
  const std::vector<uint16_t> deposition = ground.Of(Mask::kDeposition), wear = ground.Of(Mask::kWear);
  for (size_t i = 0; i < std::size(changes); ++i) {
    const double share = std::min(1.0, std::log2(1 + 4 * std::abs(changes[i])) / 10);
    EXPECT_NEAR(deposition[i], changes[i] > 0 ? share * kMaskTop : 0, 1) << changes[i];
    EXPECT_NEAR(wear[i], changes[i] < 0 ? share * kMaskTop : 0, 1) << changes[i];
  }
  EXPECT_EQ(deposition[0], 6554);  // 0.1, exactly
  EXPECT_EQ(deposition[4], kMaskTop);
}

TEST(Masks, AHoleIsZeroInEveryMask) {
  Ground ground(5, 5);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) ground.at(x, y) = Fixed(100 - 10 * y);
  ground.before = ground.after;
  ground.at(2, 2) = kFixedHole;
  ground.before[12] = kFixedHole;
  ground.after[3] = Fixed(40);
  ASSERT_EQ(MaskDrainage(ground.Input(), 1, ground.drainage), WorkEnd::kDone);
  for (const Mask mask : kMasks) EXPECT_EQ(ground.Of(mask)[12], 0) << MaskName(mask);
  // Beside the hole the slope is one-sided: still the plane's 45 degrees.
  EXPECT_NEAR(ground.Of(Mask::kSlope)[7], kMaskTop / 2.0, 1);
}

// A valley whose sides fall a metre a sample to its floor, which falls
// 1/8 m a sample south: each row's samples drain to the floor, which
// gathers them on its way to the south edge.
TEST(Masks, AValleyGathersItsRowsOnItsFloor) {
  const int width = 21, height = 40, floor = 10;
  Ground ground(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) ground.at(x, y) = Fixed(100 + std::abs(x - floor) + 0.125 * (height - y));
  ground.before = ground.after;
  ASSERT_EQ(MaskDrainage(ground.Input(), 3, ground.drainage), WorkEnd::kDone);
  // The edges are base levels: the samples within drain to the floor.
  for (int y = 1; y + 1 < height; ++y)
    EXPECT_EQ(ground.drainage[static_cast<size_t>(y) * width + floor], static_cast<uint32_t>((width - 2) * y)) << y;
  const std::vector<uint16_t> flow = ground.Of(Mask::kFlow), wetness = ground.Of(Mask::kWetness);
  const double samples = std::log2(width * height);
  for (int y = 1; y + 1 < height; ++y) {
    const size_t i = static_cast<size_t>(y) * width + floor;
    EXPECT_NEAR(flow[i], std::log2((width - 2) * y) / samples * kMaskTop, 1) << y;
    // A side sample drains itself alone.
    EXPECT_EQ(flow[i - (floor - 1)], 0);
    EXPECT_GT(wetness[i], wetness[i - 5]) << y;
    // ln(a / tan b): a the drainage times 10 m, tan b the floor's 1/80.
    EXPECT_NEAR(wetness[i], std::log((width - 2) * y * 10 / 0.0125) / 32 * kMaskTop, 2) << y;
  }
}

TEST(Masks, TheSamplesAreTheSameOnAnyNumberOfThreads) {
  Ground ground(203, 157);
  srand(7);
  for (int32_t& sample : ground.after) sample = rand() % (200 * 4096);
  for (int32_t& sample : ground.before) sample = rand() % (200 * 4096);
  ground.after[999] = kFixedHole;
  ASSERT_EQ(MaskDrainage(ground.Input(), 1, ground.drainage), WorkEnd::kDone);
  std::vector<uint32_t> drainage;
  ASSERT_EQ(MaskDrainage(ground.Input(), 6, drainage), WorkEnd::kDone);
  EXPECT_EQ(drainage, ground.drainage);
  for (const Mask mask : kMasks) EXPECT_EQ(ground.Of(mask, 1), ground.Of(mask, 7)) << MaskName(mask);
}

}  // namespace
