/*
 * Checks the landscape engine against pinned numbers and against a second, plain form of the same
 * recursion. ReferenceLandscape grows its own cells from its own random state, using
 * DefinedDisplacement, so a test can compare both the heights and the final state with the
 * engine's. Runs on the plane share Plane, RandomState and LastLandscapeCounts, so they begin by
 * setting the graphics mode and the parameters. Maps of other sizes live in vectors and are not
 * counted; their number of draws is inferred from RandomState.
 */
#include "generator/landscape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "kit/plane.h"
#include "tests/crc32.h"

namespace {

// The mode is set first because the engine fills only cells that are 0, so heights left from an
// earlier run would survive. SetParams also puts the seed back into RandomState, which makes
// repeated calls comparable.
void Generate(uint16_t roughness, uint16_t seed, uint16_t max_height) {
  SetVideoMode(kGraphicsMode);
  SetParams(roughness, seed, max_height);
  GenerateLandscape();
}

// The state after n draws from seed: the congruence has the full period
// 2^32, so two runs from one seed end in one state only after as many draws.
uint32_t StateAfter(uint32_t seed, uint32_t n) {
  uint32_t state = seed;
  for (uint32_t i = 0; i < n; ++i) state = state * 134775813u + 1u;
  return state;
}

// Looks at the 64000 visible cells only, not at the off-screen row the recursion also writes.
int CountCells(uint8_t height) {
  return static_cast<int>(std::count(Plane, Plane + kMapBytes, height));
}

TEST(RandomSource, FollowsTheCongruence) {
  SetParams(20, 6, 128);
  EXPECT_EQ(NextRandomState(), 6u * 134775813u + 1u);
  // The check above used up a draw, so the seed is set again to start from the first state.
  SetParams(20, 6, 128);
  // The usage example's four corner draws.
  const uint32_t states[] = {808654879u, 40334492u, 3909465869u, 2682734402u};
  // With n = 128 the height is the state divided by 2^25 and rounded down: 808654879 / 33554432 =
  // 24.09, so 24.
  const uint16_t heights[] = {24, 1, 116, 79};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(RandomBelow(128), heights[i]) << i;
    EXPECT_EQ(RandomState, states[i]) << i;
  }
}

// 2^41 has 42 significant bits, so two are dropped and results are multiples of 4. 2^41 + 2 is a
// tie and goes up to 2^41 + 4, while 2^41 + 1 goes back down. 2^40 - 1 has just 40 bits and stays
// as it is.
TEST(Round40, RoundsTiesAwayFromZero) {
  const int64_t two41 = int64_t{1} << 41;
  EXPECT_EQ(Round40(two41 + 2), two41 + 4);
  EXPECT_EQ(Round40(-(two41 + 2)), -(two41 + 4));
  EXPECT_EQ(Round40(two41 + 1), two41);
  EXPECT_EQ(Round40(-(two41 + 1)), -two41);
  EXPECT_EQ(Round40((int64_t{1} << 40) - 1), (int64_t{1} << 40) - 1);
  EXPECT_EQ(Round40(0), 0);
  // A carry out of the kept bits.
  EXPECT_EQ(Round40((int64_t{1} << 42) - 1), int64_t{1} << 42);
}

TEST(Displacement, MatchesTheWorkedValues) {
  struct Case {
    uint32_t state;
    int32_t d, r, t;
  };
  // First row: u = 2857528395 - 2^31 = 710044747, and 5 * u * 320 * 20 / 2^31 = 10580.49,
  // truncated to 10580. In the rows with an exact Q, rounding to 40 bits lifts the product to the
  // next whole quotient before the truncation. State 2^31 is the centre of the range and gives 0.
  const Case cases[] = {
      {2857528395u, 320, 20, 10580},
      {2333377833u, 320, 255, 35318},  // exact Q is 35317.99999997...
      {2594493939u, 319, 255, 84662},  // exact Q is 84661.9999999995...
      {0u, 320, 255, -408000},
      {4294967295u, 320, 255, 407999},
      {2147483648u, 320, 255, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Displacement(c.state, c.d, c.r), c.t) << c.state;
}

// The displacement as defined: both products rounded to 40 significant bits,
// the quotient truncated toward zero.
int32_t DefinedDisplacement(uint32_t state, int32_t d, int32_t r) {
  const int64_t u = static_cast<int64_t>(state) - (int64_t{1} << 31);
  const int64_t q = Round40(Round40(5 * u * d) * r);
  // Signed division truncates toward zero, where a plain right shift would round negative values
  // down. Round40 is the engine's own, so its rounding is pinned separately in
  // RoundsTiesAwayFromZero.
  return static_cast<int32_t>(q / (int64_t{1} << 31));
}

TEST(Displacement, AgreesWithItsDefinitionEverywhere) {
  // A fixed start makes the two million cases the same on each run. d covers 0 to 320 and r covers
  // 1 to 255.
  uint32_t state = 12345;
  for (int i = 0; i < 2000000; ++i) {
    state = state * 1664525u + 1013904223u;
    const int32_t d = static_cast<int32_t>(state >> 7) % 321;
    const int32_t r = 1 + static_cast<int32_t>(state >> 17) % 255;
    const uint32_t s = state * 2654435761u;
    ASSERT_EQ(Displacement(s, d, r), DefinedDisplacement(s, d, r)) << s << " " << d << " " << r;
  }
  // The ends of the draw range and the states around 2^31, where the displacement changes sign,
  // crossed with the smallest and largest lengths and roughnesses.
  for (uint32_t s : {0u, 1u, 2147483647u, 2147483648u, 2147483649u, 4294967295u})
    for (int32_t d : {0, 1, 2, 319, 320})
      for (int32_t r : {1, 2, 254, 255}) ASSERT_EQ(Displacement(s, d, r), DefinedDisplacement(s, d, r));
}

TEST(GenerateLandscape, UsageExampleStepByStep) {
  SetVideoMode(kGraphicsMode);
  SetParams(20, 6, 128);
  // Uses up the four corner draws without storing them. Only the first matters to the edges below;
  // the other three belong to column 319 or row 199, which these edges do not read.
  for (int i = 0; i < 4; ++i) RandomBelow(128);
  PutPixel(0, 0, 24);
  DisplaceMidpoint(0, 0, 160, 0, 320, 0);
  EXPECT_EQ(RandomState, 2857528395u);
  // The draw gives t = 10580 and the far end (320, 0) is still 0, so the height is (10580 + 50 *
  // (24 + 0)) / 100 = 117.
  EXPECT_EQ(GetPixel(160, 0), 117);
  DisplaceMidpoint(320, 0, 320, 100, 320, 200);
  DisplaceMidpoint(0, 200, 160, 200, 320, 200);
  DisplaceMidpoint(0, 0, 0, 100, 0, 200);
  // Column 320 is column 0 of the next row, so the midpoint (320, 100) is seen at (0, 101).
  EXPECT_EQ(GetPixel(0, 101), 21);
  // (160, 200) lies in the off-screen row, at 200 * 320 + 160.
  EXPECT_EQ(Plane[64160], 1);
  EXPECT_EQ(GetPixel(0, 100), 1);
  // A set cell draws nothing and keeps its height.
  const uint32_t state = RandomState;
  DisplaceMidpoint(0, 0, 160, 0, 320, 0);
  EXPECT_EQ(RandomState, state);
  EXPECT_EQ(GetPixel(160, 0), 117);
}

struct MapCase {
  uint16_t roughness, seed, max_height;
  uint32_t crc;  // 0: not pinned
  uint32_t draws;
  uint8_t largest, smallest;
};

class GeneratedMap : public testing::TestWithParam<MapCase> {};

TEST_P(GeneratedMap, IsDefinedToTheBit) {
  const MapCase& c = GetParam();
  Generate(c.roughness, c.seed, c.max_height);
  if (c.crc != 0) {
    EXPECT_EQ(Crc32(Plane, kMapBytes), c.crc);
  }
  EXPECT_EQ(LastLandscapeCounts.draws, c.draws);
  EXPECT_EQ(*std::max_element(Plane, Plane + kMapBytes), c.largest);
  EXPECT_EQ(*std::min_element(Plane, Plane + kMapBytes), c.smallest);
  // Offset 64320 is (320, 200), the far corner of the whole rectangle. It is read as an edge end
  // but is the midpoint of no edge, so it stays 0.
  EXPECT_EQ(Plane[64320], 0);
}

// The number of draws depends on the heights: a cell holding 0 counts as unset, so a corner or
// centre left at 0 can still take a draw later.
INSTANTIATE_TEST_SUITE_P(Vectors, GeneratedMap,
                         testing::Values(MapCase{20, 6, 128, 0xFD06F81Eu, 49643, 128, 1},
                                         MapCase{255, 65535, 255, 0xF39A5291u, 49643, 255, 1},
                                         MapCase{1, 0, 255, 0, 50511, 219, 0},
                                         MapCase{1, 0, 1, 0, 52458, 1, 0}));

// The recursion as defined, plain and general, in coordinates: the engine's
// fast forms are checked against it. Cell (x, y) is sample
// (x + stride y) mod modulus; scale is what one unit of displacement counts.
template <typename Sample>
struct ReferenceLandscape {
  Sample* cells;
  int64_t stride;
  // 2^16 for the plane. For a map it is the cell count, where the largest offset, width + width *
  // height, is one less and so does not wrap.
  int64_t modulus;
  int32_t scale;
  uint32_t roughness;
  uint32_t max_height;
  uint32_t state;
  uint32_t draws = 0;

  Sample& Cell(int64_t x, int64_t y) const {
    // The remainder of a negative number is negative, hence the second step: (-20, -3) with stride
    // 320 is -980, which becomes 64556 for modulus 65536.
    const int64_t offset = ((x + stride * y) % modulus + modulus) % modulus;
    return cells[offset];
  }
  uint32_t Next() {
    ++draws;
    return state = state * 134775813u + 1u;
  }
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>((uint64_t{Next()} * n) >> 32); }
  void Displace(int64_t xa, int64_t ya, int64_t x, int64_t y, int64_t xb, int64_t yb) {
    if (Cell(x, y) != 0) return;
    const int32_t d = static_cast<int32_t>(std::llabs(xa - xb) + std::llabs(ya - yb));
    const int64_t t = DefinedDisplacement(Next(), d, static_cast<int32_t>(roughness));
    int64_t v = (t * scale + 50 * (int64_t{Cell(xa, ya)} + Cell(xb, yb))) / 100;
    // A displaced cell thus holds at least 1 and cannot be mistaken for an unset one. The engine
    // raises its numerator to 100 before dividing, which gives the same height.
    if (v < 1) v = 1;
    if (v >= max_height) v = max_height;
    Cell(x, y) = static_cast<Sample>(v);
  }
  void Subdivide(int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
    if (x2 - x1 < 2 && y2 - y1 < 2) return;
    // Rounding down matches the engine's x1 + (width >> 1) for negative corners too: -20 and 17
    // give -2, where plain division would give -1.
    const int64_t mx = FloorHalf(x1 + x2);
    const int64_t my = FloorHalf(y1 + y2);
    // The order of edges, and of the quarters below, decides which cell gets which draw and which
    // ends are already set. It must stay the same as the engine's.
    Displace(x1, y1, mx, y1, x2, y1);
    Displace(x2, y1, x2, my, x2, y2);
    Displace(x1, y2, mx, y2, x2, y2);
    Displace(x1, y1, x1, my, x1, y2);
    // The centre takes no draw. Its mean can be 0, which leaves the cell open to a later edge
    // step.
    if (Cell(mx, my) == 0)
      Cell(mx, my) = static_cast<Sample>((Cell(x1, y2) + Cell(x2, y2) + Cell(x2, y1) + Cell(x1, y1)) / 4);
    Subdivide(x1, y1, mx, my);
    Subdivide(mx, y1, x2, my);
    Subdivide(x1, my, mx, y2);
    Subdivide(mx, my, x2, y2);
  }
  void Generate(int64_t width, int64_t height) {
    Cell(0, 0) = static_cast<Sample>(Below(max_height));
    // The corner draws go to the last column and row inside the map, while the recursion runs to
    // width and height, one cell further.
    Cell(width - 1, 0) = static_cast<Sample>(Below(max_height));
    Cell(width - 1, height - 1) = static_cast<Sample>(Below(max_height));
    Cell(0, height - 1) = static_cast<Sample>(Below(max_height));
    Subdivide(0, 0, width, height);
  }
  static int64_t FloorHalf(int64_t n) { return n >= 0 ? n / 2 : -((1 - n) / 2); }
};

TEST(Subdivide, MatchesTheDefinitionOnAnyRectangle) {
  struct Case {
    int16_t x1, y1, x2, y2;
  };
  // Only the first case is 320 by 200 and takes the engine's path with sides known when compiling;
  // the rest use int sides. Among them are rectangles too small to divide, one with x2 left of x1,
  // one with negative corners and some that reach past the visible rows.
  const Case cases[] = {
      {0, 0, 320, 200}, {0, 0, 160, 100}, {5, 7, 37, 29},     {0, 0, 1, 9},
      {3, 0, 40, 1},    {0, 190, 320, 230}, {100, 150, 500, 260}, {0, 0, 700, 3},
      {10, 10, 10, 10}, {0, 0, 1, 1},     {30, 30, 10, 45},   {-20, -3, 17, 12},
  };
  std::vector<uint8_t> reference(kPlaneBytes);
  for (const Case& c : cases) {
    for (uint16_t seed : {0, 6, 65535}) {
      SetVideoMode(kGraphicsMode);
      std::fill(reference.begin(), reference.end(), 0);
      // Some set cells to start from, as corner draws leave them.
      for (uint16_t offset : {0, 319, 63680, 63999, 1000, 64100}) Plane[offset] = reference[offset] = 40;
      SetParams(37, seed, 200);
      // Subdivide adds to the counts without clearing them; only the plane's GenerateLandscape
      // starts them afresh.
      LastLandscapeCounts = {};
      Subdivide(c.x1, c.y1, c.x2, c.y2);
      ReferenceLandscape<uint8_t> plain{reference.data(), kMapWidth, kPlaneBytes, 1, 37, 200, seed};
      plain.Subdivide(c.x1, c.y1, c.x2, c.y2);
      ASSERT_TRUE(std::equal(reference.begin(), reference.end(), Plane))
          << c.x1 << " " << c.y1 << " " << c.x2 << " " << c.y2 << " seed " << seed;
      EXPECT_EQ(RandomState, plain.state);
      EXPECT_EQ(LastLandscapeCounts.draws, plain.draws);
    }
  }
}

struct SizeCase {
  int width, height;
  uint16_t roughness, max_height;
  uint32_t seed;
};

template <typename Sample>
void ExpectMapMatchesTheDefinition(const SizeCase& c, int32_t scale) {
  const size_t cells = LandscapeCells(c.width, c.height);
  // Both vectors start as zeros, which the engine requires of its cells.
  std::vector<Sample> map(cells), reference(cells);
  SetParams(c.roughness, c.seed, c.max_height);
  GenerateLandscape(map.data(), c.width, c.height);
  ReferenceLandscape<Sample> plain{reference.data(), c.width, static_cast<int64_t>(cells), scale,
                                   c.roughness, c.max_height, c.seed};
  plain.Generate(c.width, c.height);
  EXPECT_TRUE(map == reference) << c.width << "x" << c.height << " in " << sizeof(Sample) * 8;
  // Map runs leave LastLandscapeCounts alone, so the state stands in for the count: it matches
  // only if the engine made as many draws as the reference.
  EXPECT_EQ(RandomState, StateAfter(c.seed, plain.draws));
  EXPECT_EQ(RandomState, plain.state);
}

TEST(GenerateLandscape, MapsOfAnySizeMatchTheDefinition) {
  const SizeCase cases[] = {
      {2, 2, 20, 255, 6},       {3, 2, 255, 255, 1},       {7, 5, 20, 128, 6},
      {320, 200, 20, 128, 6},   {513, 257, 3, 255, 77},    {1000, 3, 200, 255, 4294967295u},
      {2, 900, 9, 100, 123456}, {1025, 1025, 1, 255, 42},
  };
  for (const SizeCase& c : cases) {
    ExpectMapMatchesTheDefinition<uint8_t>(c, 1);
    SizeCase wide = c;
    // The limit grows by the same factor as the displacements: 255 * 257 = 65535, just the top of
    // 16 bits.
    wide.max_height = static_cast<uint16_t>(c.max_height * 257);
    ExpectMapMatchesTheDefinition<uint16_t>(wide, kSixteenBitScale);
  }
}

TEST(GenerateLandscape, AMapOf320By200IsThePlanesMap) {
  for (const MapCase& c : {MapCase{20, 6, 128, 0xFD06F81Eu, 49643, 128, 1},
                           MapCase{255, 65535, 255, 0xF39A5291u, 49643, 255, 1}}) {
    std::vector<uint8_t> map(LandscapeCells(kMapWidth, kMapHeight));
    SetParams(c.roughness, c.seed, c.max_height);
    GenerateLandscape(map.data(), kMapWidth, kMapHeight);
    EXPECT_EQ(Crc32(map.data(), kMapBytes), c.crc);
    EXPECT_EQ(RandomState, StateAfter(c.seed, c.draws));
    // The same draws, cell for cell, as the plane's counted recursion.
    const uint32_t map_state = RandomState;
    Generate(c.roughness, c.seed, c.max_height);
    EXPECT_EQ(RandomState, map_state);
    EXPECT_EQ(LastLandscapeCounts.draws, c.draws);
    EXPECT_EQ(LastLandscapeCounts.dividing_calls, 38229u);
    EXPECT_EQ(LastLandscapeCounts.deepest_nesting, 10u);
  }
}

// Whether a rectangle divides depends on its sides alone, so these counts hold for any parameters.
// The longer part of the width runs 320, 160, 80, 40, 20, 10, 5, 3, 2, 1: ten nested calls, the
// last of which returns at once.
TEST(GenerateLandscape, RecursionHasAFixedShape) {
  Generate(20, 6, 128);
  EXPECT_EQ(LastLandscapeCounts.dividing_calls, 38229u);
  EXPECT_EQ(LastLandscapeCounts.deepest_nesting, 10u);
}

TEST(GenerateLandscape, CellsLeftAtZero) {
  Generate(1, 0, 255);
  // No edge step stores less than 1, but a centre step can store 0, as in (1 + 1 + 1 + 0) / 4.
  EXPECT_EQ(CountCells(0), 1211);
}

// RandomBelow(1) is 0 for any state and each displaced cell is clamped to 1, so neither seed nor
// roughness can reach the map. The two counts add up to the 64000 visible cells.
TEST(GenerateLandscape, MaxHeightOneIsTheSameForEverySeed) {
  Generate(1, 0, 1);
  const uint32_t crc = Crc32(Plane, kMapBytes);
  EXPECT_EQ(CountCells(1), 60068);
  EXPECT_EQ(CountCells(0), 3932);
  Generate(255, 12345, 1);
  EXPECT_EQ(Crc32(Plane, kMapBytes), crc);
  EXPECT_EQ(LastLandscapeCounts.draws, 52458u);
}

TEST(GenerateLandscape, CentreTakesAQuarterOfTheFirstCorner) {
  // Seed 6 draws 24 for cell (0, 0); the other corners of the top
  // rectangle are unset at its centre step.
  Generate(20, 6, 128);
  // (24 + 0 + 0 + 0) / 4 = 6. Being nonzero, the cell is then left alone by the rest of the
  // recursion.
  EXPECT_EQ(GetPixel(160, 100), 6);
}

TEST(GenerateLandscape, WritesTheOffScreenRow) {
  Generate(20, 6, 128);
  const bool any_set = std::any_of(Plane + 64000, Plane + 64320, [](uint8_t h) { return h != 0; });
  EXPECT_TRUE(any_set);
  // The rectangle ends at offset 320 + 320 * 200 = 64320, so nothing after it may be touched.
  EXPECT_TRUE(std::all_of(Plane + 64321, Plane + kPlaneBytes, [](uint8_t h) { return h == 0; }));
}

TEST(GenerateLandscape, SameNumbersSameMap) {
  Generate(37, 4242, 200);
  // Covers the whole plane, so the off-screen row has to repeat as well.
  const uint32_t first = Crc32(Plane, kPlaneBytes);
  Generate(37, 4242, 200);
  EXPECT_EQ(Crc32(Plane, kPlaneBytes), first);
}

// The builds the tests run in keep their asserts: a map narrower than two
// samples, which no tool asks for, stops the program at the engine's entry
// instead of being grown.
TEST(GenerateLandscapeDeathTest, AMapOfOneColumnStopsAtItsPrecondition) {
  // This style runs the test program anew for the dying child instead of only forking it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::vector<uint8_t> map(LandscapeCells(1, 9));
  SetParams(20, 6, 128);
  // The pattern skips the null test, which comes first in the same assert.
  EXPECT_DEATH(GenerateLandscape(map.data(), 1, 9), "Assertion .*width >= 2");
}

}  // namespace
