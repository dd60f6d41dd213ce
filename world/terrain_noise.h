// The noise method: fractal terrain as a sum of octaves of gradient noise,
// each a function of the seed and the world coordinates of a sample alone,
// so that any piece of the world can be made on its own, on any thread, and
// comes out the same to the bit. Every sample's arithmetic is the same
// sequence of single-precision operations whatever piece it is made in; this
// file is built without contraction into fused multiply-adds, so x86-64 and
// ARM give the same bits.
#ifndef KOLM_WORLD_TERRAIN_NOISE_H_
#define KOLM_WORLD_TERRAIN_NOISE_H_

#include <cstdint>
#include <vector>

// Lattice spacings of the octaves, in samples: the coarsest hills are 1024
// samples across, the finest bumps 4.
constexpr int kCoarsestShift = 10;
constexpr int kFinestShift = 2;
constexpr int kOctaves = kCoarsestShift - kFinestShift + 1;

struct NoiseOctave {
  int shift;  // lattice spacing 2^shift
  uint32_t offset_x, offset_y, key;
  float amplitude;
  // Where in the tables this octave's two rows start: for each position p
  // within a lattice cell, f = p / 2^shift, then its quintic fade
  // 6f^5 - 15f^4 + 10f^3, which gives the sum continuous second derivatives:
  // no creases anywhere.
  uint32_t fraction_start, fade_start;
};

// The landforms of the octaves: the fractal sum (rounded hills), or the
// ridged multifractal (sharp crests, each octave's ridges weighted by those
// of the octaves before, so that valleys stay smooth).
enum class Landform : uint8_t { kFractal, kRidged };

// The octaves of the warp: each of its two fields, the offsets in x and y
// of every sample, is a fractal sum of these, the coarsest 1024 samples
// across.
constexpr int kWarpOctaves = 3;

struct TerrainNoise {
  NoiseOctave octaves[kOctaves];
  std::vector<float> tables;
  float to_unit;     // the octaves' sum times this has a deviation of 1/2
  float max_height;  // heights lie from 0 to this
  Landform form = Landform::kFractal;
  // Samples are moved by warp times the warp fields, whose deviation is 1/2,
  // before the octaves are taken at them: 0 for none.
  float warp = 0;
  NoiseOctave warp_octaves[2][kWarpOctaves];
  float ridged_mean = 0, ridged_to_unit = 0;  // the ridged sum to a deviation of 1/2
};

// What a thread needs to make blocks: the gradients and blends of the
// lattice columns of one row. Reused from block to block.
struct NoiseScratch {
  std::vector<float> top_x, top_y, bottom_x, bottom_y, blend_x, blend_y;
};

// roughness 1 to 255 sets how much each octave keeps of the one before:
// r / (r + 20), so 20 gives the half of classic fractal terrain, 1 nearly
// smooth hills and 255 a nearly even mix of all scales.
TerrainNoise MakeTerrainNoise(uint32_t seed, int roughness, uint32_t max_height,
                              Landform form = Landform::kFractal, float warp = 0);

// The heights of rows x width samples from world column x and row y, row by
// row into heights, each strictly between 0 and max_height: the octaves'
// sum is squeezed into the range smoothly, never cut off. World coordinates
// wrap at 2^32: the world is seamless all the way round. A ridged or warped
// world is computed sample by sample: no lattice row is shared.
void NoiseBlock(const TerrainNoise& noise, uint32_t x, uint32_t y, int width, int rows,
                NoiseScratch& scratch, float* heights);

#endif  // KOLM_WORLD_TERRAIN_NOISE_H_
