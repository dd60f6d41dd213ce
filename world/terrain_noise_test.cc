#include "world/terrain_noise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "tests/crc32.h"

namespace {

std::vector<float> Block(const TerrainNoise& noise, uint32_t x, uint32_t y, int width, int rows) {
  NoiseScratch scratch;
  std::vector<float> heights(static_cast<size_t>(width) * static_cast<size_t>(rows));
  NoiseBlock(noise, x, y, width, rows, scratch, heights.data());
  return heights;
}

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Any piece of the world, made alone, holds the same bits as the same
// samples of a larger piece: the sample depends on its coordinates alone.
TEST(NoiseBlock, APieceIsTheSameSamplesOfALargerOne) {
  const TerrainNoise noise = MakeTerrainNoise(77, 20, 65535);
  const std::vector<float> large = Block(noise, 1000, 5000, 700, 300);
  const struct {
    int x, y, width, rows;
  } pieces[] = {{0, 0, 700, 1}, {1, 1, 3, 299}, {37, 91, 100, 50}, {699, 0, 1, 300}, {255, 200, 257, 33}};
  for (const auto& p : pieces) {
    const std::vector<float> piece = Block(noise, 1000 + p.x, 5000 + p.y, p.width, p.rows);
    for (int r = 0; r < p.rows; ++r)
      for (int c = 0; c < p.width; ++c)
        ASSERT_TRUE(SameBits(piece[r * p.width + c], large[(p.y + r) * 700 + p.x + c]))
            << p.x + c << "," << p.y + r;
  }
}

// The world wraps at 2^32 both ways without a seam: across the wrap the
// samples change no more than anywhere else.
TEST(NoiseBlock, TheWorldWrapsRoundWithoutASeam) {
  const TerrainNoise noise = MakeTerrainNoise(5, 20, 65535);
  const std::vector<float> across = Block(noise, 0xFFFFFFFFu - 9, 0xFFFFFFFFu - 9, 20, 20);
  const std::vector<float> after = Block(noise, 0, 0, 10, 10);
  for (int r = 0; r < 10; ++r)
    for (int c = 0; c < 10; ++c) ASSERT_TRUE(SameBits(across[(10 + r) * 20 + 10 + c], after[r * 10 + c]));
  // The steps between neighbours along a row, inland and across the wrap.
  auto largest_step = [](const std::vector<float>& heights, int from, int to) {
    float largest = 0;
    for (int r = 0; r < 20; ++r)
      for (int c = from; c < to; ++c)
        largest = std::max(largest, std::abs(heights[r * 20 + c] - heights[r * 20 + c - 1]));
    return largest;
  };
  const float inland = largest_step(Block(noise, 123456, 654321, 20, 20), 1, 20);
  EXPECT_LE(largest_step(across, 10, 11), 2 * inland);
}

TEST(NoiseBlock, HeightsLieStrictlyWithinTheRange) {
  for (int roughness : {1, 20, 255}) {
    const TerrainNoise noise = MakeTerrainNoise(1, roughness, 200);
    for (float h : Block(noise, 0, 0, 512, 512)) {
      ASSERT_GT(h, 0.0f);
      ASSERT_LT(h, 200.0f);
    }
  }
}

// The bits of a piece of the world are part of the definition: the same on
// every machine, every compiler that keeps to IEEE single precision without
// contraction, and every thread count.
TEST(NoiseBlock, KeepsItsBitsPinned) {
  const struct {
    uint32_t seed;
    int roughness;
    uint32_t x, y;
    uint32_t crc;
  } cases[] = {
      {0, 20, 0, 0, 0x6A8CC0C8u},
      {4294967295u, 255, 4000000000u, 17u, 0x48E178DEu},
      {6, 1, 65536, 131072, 0x137694CDu},
  };
  for (const auto& c : cases) {
    const std::vector<float> heights = Block(MakeTerrainNoise(c.seed, c.roughness, 65535), c.x, c.y, 97, 61);
    const uint32_t crc = Crc32(heights.data(), heights.size() * sizeof(float));
    EXPECT_EQ(crc, c.crc) << std::hex << crc;
  }
}

// Rougher terrain keeps more of each finer octave: its bends from sample to
// sample (second differences, blind to the slope of the coarse hills) grow
// with the roughness.
TEST(NoiseBlock, RoughnessRoughens) {
  double previous = 0;
  for (int roughness : {1, 5, 20, 80, 255}) {
    const std::vector<float> heights = Block(MakeTerrainNoise(3, roughness, 65535), 0, 0, 256, 256);
    double steps = 0;
    for (int r = 0; r < 256; ++r)
      for (int c = 1; c < 255; ++c)
        steps += std::abs(heights[r * 256 + c + 1] - 2 * heights[r * 256 + c] + heights[r * 256 + c - 1]);
    EXPECT_GT(steps, previous * 1.2) << roughness;
    previous = steps;
  }
}

TEST(NoiseBlock, SeedAndRoughnessChangeTheWorld) {
  const std::vector<float> base = Block(MakeTerrainNoise(1, 20, 65535), 0, 0, 64, 64);
  EXPECT_NE(Block(MakeTerrainNoise(2, 20, 65535), 0, 0, 64, 64), base);
  EXPECT_NE(Block(MakeTerrainNoise(1, 21, 65535), 0, 0, 64, 64), base);
}

}  // namespace

namespace {

// Ridged and warped worlds are functions of the coordinates too: a piece
// made alone is the same bits as that part of a larger one, across the wrap
// at 2^32 as well, and every height lies within the range.
TEST(ShapedNoise, APieceIsTheSameSamplesOfALargerOneAndWithinTheRange) {
  for (const auto& [form, warp] : {std::pair{Landform::kRidged, 0.0f}, std::pair{Landform::kFractal, 150.0f},
                                   std::pair{Landform::kRidged, 40.0f}}) {
    const TerrainNoise noise = MakeTerrainNoise(9, 20, 65535, form, warp);
    const std::vector<float> large = Block(noise, 0xFFFFFFFFu - 99, 7, 300, 120);
    const std::vector<float> piece = Block(noise, 0xFFFFFFFFu - 20, 40, 50, 30);
    for (int r = 0; r < 30; ++r)
      for (int c = 0; c < 50; ++c)
        ASSERT_TRUE(SameBits(piece[r * 50 + c], large[(33 + r) * 300 + 79 + c])) << c << "," << r;
    for (const float h : large) {
      EXPECT_GT(h, 0.0f);
      EXPECT_LT(h, 65535.0f);
    }
    EXPECT_NE(large, Block(MakeTerrainNoise(9, 20, 65535), 0xFFFFFFFFu - 99, 7, 300, 120));
  }
}

// Ridged crests are sharp: the steepest change of slope across a crest is
// far larger than in the rounded fractal world, whose valleys and crests
// are alike.
TEST(ShapedNoise, RidgedCrestsAreSharperThanFractalHills) {
  auto sharpest_bend = [](const std::vector<float>& h) {
    float crest = 0, trough = 0;
    for (int r = 0; r < 256; ++r)
      for (int c = 1; c + 1 < 256; ++c) {
        const float bend = h[r * 256 + c - 1] - 2 * h[r * 256 + c] + h[r * 256 + c + 1];
        crest = std::max(crest, -bend);
        trough = std::max(trough, bend);
      }
    return std::pair{crest, trough};
  };
  const auto [ridged_crest, ridged_trough] =
      sharpest_bend(Block(MakeTerrainNoise(4, 20, 65535, Landform::kRidged), 0, 0, 256, 256));
  const auto [fractal_crest, fractal_trough] = sharpest_bend(Block(MakeTerrainNoise(4, 20, 65535), 0, 0, 256, 256));
  EXPECT_GT(ridged_crest, 2 * ridged_trough);
  EXPECT_LT(fractal_crest, 2 * fractal_trough);
}

}  // namespace
