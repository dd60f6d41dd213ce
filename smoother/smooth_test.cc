/*
 * Tests of SmoothPlane on the real plane: each loads a map of 64000 bytes, smooths it and compares
 * the cells with values traced by hand or with SmoothedByFormulas. The expected values count on
 * zeros behind the map, which Smooth does not load, so the graphics mode is set before each test.
 * Many of them follow from two effects: halves are rounded down, and the cell right of column 319
 * is column 0 of the next row.
 */
#include "smoother/smooth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "kit/plane.h"
#include "tests/smoothing_model.h"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;

uint8_t Avg(int a, int b) { return static_cast<uint8_t>((a + b) >> 1); }

class SmoothPlaneTest : public testing::Test {
 protected:
  void SetUp() override { SetVideoMode(kGraphicsMode); }

  // Loads the map as the tool does and smooths it.
  void Smooth(const std::vector<uint8_t>& map) {
    std::memcpy(Plane, map.data(), kMapBytes);
    SmoothPlane();
  }
  static uint8_t Cell(int x, int y) { return Plane[kWidth * y + x]; }
  static std::vector<uint8_t> SavedMap() { return {Plane, Plane + kMapBytes}; }
  static std::vector<uint8_t> MapOf(uint8_t height) { return std::vector<uint8_t>(kMapBytes, height); }
  static std::vector<uint8_t> SingleCell(int x, int y, uint8_t height) {
    std::vector<uint8_t> map(kMapBytes, 0);
    map[static_cast<size_t>(kWidth * y + x)] = height;
    return map;
  }
  // The state wraps at 32 bits, so a seed gives the same map everywhere. The top byte is taken
  // because the low bits of such a generator repeat after short periods.
  static std::vector<uint8_t> PseudoRandomMap(uint32_t state) {
    std::vector<uint8_t> map(kMapBytes);
    for (uint8_t& height : map) {
      state = state * 1664525u + 1013904223u;
      height = static_cast<uint8_t>(state >> 24);
    }
    return map;
  }
};

TEST_F(SmoothPlaneTest, ZeroMapIsSavedUnchanged) {
  Smooth(MapOf(0));
  for (int i = 0; i < kPlaneBytes; ++i) ASSERT_EQ(Plane[i], 0) << i;
}

// For height 255, row 199 averages with the zeros below it to 127, and byte 64000 then becomes 63.
// In the second pass (319, 198) has (0, 199) on its right, giving (127 + 255) >> 1 = 191, and
// (319, 199) has byte 64000, giving (63 + 127) >> 1 = 95.
struct ConstantCase {
  uint8_t height;
  uint8_t corner_above;  // (319, 198)
  uint8_t bottom_row;    // row 199, x from 0 to 318
  uint8_t last_cell;     // (319, 199)
};

class ConstantMap : public SmoothPlaneTest, public testing::WithParamInterface<ConstantCase> {};

TEST_P(ConstantMap, ChangesOnlyTheBottomRowAndTheLastColumnCorner) {
  const ConstantCase& c = GetParam();
  Smooth(MapOf(c.height));
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      uint8_t expected = y == 199 ? c.bottom_row : c.height;
      if (x == 319 && y == 198) expected = c.corner_above;
      if (x == 319 && y == 199) expected = c.last_cell;
      ASSERT_EQ(Cell(x, y), expected) << x << ", " << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Heights, ConstantMap,
                         testing::Values(ConstantCase{255, 191, 127, 95},
                                         ConstantCase{100, 75, 50, 37}));

TEST_F(SmoothPlaneTest, PeakMovesUpAndLeft) {
  Smooth(SingleCell(100, 100, 255));
  struct Run {
    int y;
    std::vector<uint8_t> from_x99;
  };
  // The first pass leaves 127 in row 99, 63 in row 100, 31 in row 101 and so on. The second starts
  // at column 99, whose right neighbour is the peak's column, and halves again at each step: row
  // 99 holds 63, 31, 15, 7, 3, 1.
  const Run runs[] = {
      {99, {63, 31, 15, 7, 3, 1}}, {100, {31, 15, 7, 3, 1}}, {101, {15, 7, 3, 1}},
      {102, {7, 3, 1}},            {103, {3, 1}},            {104, {1}},
  };
  std::vector<uint8_t> expected(kMapBytes, 0);
  for (const Run& run : runs)
    for (size_t i = 0; i < run.from_x99.size(); ++i)
      expected[kWidth * run.y + 99 + i] = run.from_x99[i];
  EXPECT_EQ(SavedMap(), expected);
  EXPECT_EQ(std::count_if(expected.begin(), expected.end(), [](uint8_t h) { return h != 0; }),
            21);
}

TEST_F(SmoothPlaneTest, LastColumnTakesColumnZeroOfTheNextRow) {
  Smooth(SingleCell(0, 5, 200));
  const uint8_t column0[] = {0, 0, 0, 0, 100, 50, 25, 12, 6, 3, 1, 0};
  for (int y = 0; y < 12; ++y) EXPECT_EQ(Cell(0, y), column0[y]) << y;
  EXPECT_EQ(Cell(319, 2), 0);
  // The right neighbour of (319, 3) is (0, 4), which holds 100 after the first pass; its left
  // neighbour is 0, so it becomes 50.
  EXPECT_EQ(Cell(319, 3), 50);
  EXPECT_EQ(Cell(319, 4), 25);
  EXPECT_EQ(Cell(319, 5), 12);
  // Along row 4 the value halves from column 0 on.
  const uint8_t row4[] = {100, 50, 25, 12, 6, 3, 1, 0};
  for (int x = 0; x < 8; ++x) EXPECT_EQ(Cell(x, 4), row4[x]) << x;
  EXPECT_EQ(SavedMap(), SmoothedByFormulas(SingleCell(0, 5, 200)).map);
}

TEST_F(SmoothPlaneTest, TopRowIsOnlyANeighbourForTheVerticalPass) {
  Smooth(SingleCell(50, 0, 200));
  // Row y from x = 49 on: 200 halved y + 1 times, then once more per column.
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      // (55, 0) has shift 0 + 1 + 6 = 7, and 200 >> 7 is 1. The bound of 16 keeps the shift valid
      // for an int; from 8 on the result is 0 anyway.
      const int shift = y + 1 + (x - 49);
      const uint8_t expected = x >= 49 && shift < 16 ? static_cast<uint8_t>(200 >> shift) : 0;
      ASSERT_EQ(Cell(x, y), expected) << x << ", " << y;
    }
  }
  EXPECT_EQ(Cell(49, 0), 100);
  EXPECT_EQ(Cell(55, 0), 1);
  EXPECT_EQ(Cell(49, 1), 50);
}

TEST_F(SmoothPlaneTest, PseudoRandomMapsFollowTheCellFormulas) {
  for (const uint32_t seed : {1u, 6u, 31337u, 0xDEADBEEFu}) {
    // The seed before left values in the row behind the map, which would enter this result.
    SetVideoMode(kGraphicsMode);
    const std::vector<uint8_t> map = PseudoRandomMap(seed);
    // Bytes past 64320 are neither read nor written.
    std::memset(Plane + 64321, 0xA5, kPlaneBytes - 64321);
    Smooth(map);
    const Smoothed expected = SmoothedByFormulas(map);
    EXPECT_EQ(SavedMap(), expected.map) << seed;
    EXPECT_EQ(Plane[64000], expected.off_screen) << seed;
    // The off-screen row's own horizontal pass halves E along it.
    for (int x = 1; x < kWidth; ++x) {
      // A byte halved eight times is 0. The right neighbours in this row are still 0 when they are
      // read, so only the left one counts.
      const int halved = x < 8 ? expected.off_screen >> x : 0;
      ASSERT_EQ(Plane[64000 + x], halved) << seed << ": " << x;
    }
    for (int i = 64321; i < kPlaneBytes; ++i) ASSERT_EQ(Plane[i], 0xA5) << seed << ": " << i;
  }
}

// The first pass leaves row 0 alone and the second column 0, so byte 0 is never written. Cell (1,
// 0) becomes (0 + 77) >> 1 = 38.
TEST_F(SmoothPlaneTest, FirstCellIsSavedAsLoaded) {
  std::vector<uint8_t> map(kMapBytes, 0);
  map[0] = 77;
  map[1] = 200;
  Smooth(map);
  EXPECT_EQ(Cell(0, 0), 77);
  EXPECT_EQ(Cell(1, 0), Avg(0, 77));  // the old 200 is not used
}

}  // namespace
