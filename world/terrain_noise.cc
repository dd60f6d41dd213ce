#include "world/terrain_noise.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace {

struct Gradient {
  float x, y;
};

// cos and sin by their series, evaluated when compiling, so that the table
// does not depend on any machine's mathematics library.
constexpr double kPi = 3.14159265358979323846;
constexpr double Series(double angle, double term, int first_power) {
  double sum = term;
  for (int n = first_power + 1; n < first_power + 60; n += 2) {
    term *= -angle * angle / ((n) * (n + 1));
    sum += term;
  }
  return sum;
}

// 256 unit vectors evenly round the circle.
constexpr std::array<Gradient, 256> MakeGradients() {
  std::array<Gradient, 256> gradients{};
  for (int i = 0; i < 256; ++i) {
    const double angle = 2 * kPi * (i + 0.5) / 256 - kPi;
    gradients[i] = {static_cast<float>(Series(angle, 1.0, 0)),
                    static_cast<float>(Series(angle, angle, 1))};
  }
  return gradients;
}
constexpr std::array<Gradient, 256> kGradients = MakeGradients();

constexpr uint32_t Mix(uint32_t h) {
  h ^= h >> 16;
  h *= 0x7FEB352Du;
  h ^= h >> 15;
  h *= 0x846CA68Bu;
  h ^= h >> 16;
  return h;
}

inline Gradient GradientAt(uint32_t column, uint32_t row, uint32_t key) {
  return kGradients[Mix(Mix(key ^ column * 0x8DA6B343u) ^ row * 0xD8163841u) & 255];
}

// The deviation of one octave of this noise, measured over 16 million
// samples; the sum of independent octaves deviates by it times the root of
// their summed squared amplitudes.
constexpr float kOctaveDeviation = 0.2276f;

}  // namespace

TerrainNoise MakeTerrainNoise(uint32_t seed, int roughness, uint32_t max_height) {
  TerrainNoise noise;
  const float keep = static_cast<float>(roughness) / static_cast<float>(roughness + 20);
  float amplitude = 1.0f;
  float squares = 0.0f;
  for (int k = 0; k < kOctaves; ++k) {
    NoiseOctave& octave = noise.octaves[k];
    octave.shift = kCoarsestShift - k;
    // Each octave's lattice is moved by its own amount, so that no lattice
    // lines of two octaves coincide.
    octave.offset_x = Mix(seed ^ Mix(2 * k + 1));
    octave.offset_y = Mix(seed ^ Mix(2 * k + 2) ^ 0x5BD1E995u);
    octave.key = Mix(seed + Mix(k + 0x1000));
    octave.amplitude = amplitude;
    squares += amplitude * amplitude;
    amplitude *= keep;
    const uint32_t spacing = uint32_t{1} << octave.shift;
    octave.fraction_start = static_cast<uint32_t>(noise.tables.size());
    octave.fade_start = octave.fraction_start + spacing;
    noise.tables.resize(noise.tables.size() + 2 * spacing);
    const float step = 1.0f / static_cast<float>(spacing);
    for (uint32_t p = 0; p < spacing; ++p) {
      const float f = static_cast<float>(p) * step;
      noise.tables[octave.fraction_start + p] = f;
      noise.tables[octave.fade_start + p] = f * f * f * (f * (f * 6.0f - 15.0f) + 10.0f);
    }
  }
  noise.to_unit = 1.0f / (2.0f * kOctaveDeviation * std::sqrt(squares));
  noise.max_height = static_cast<float>(max_height);
  return noise;
}

namespace {

// The gradients of lattice row `row` for the columns from `first` on.
void LatticeRow(uint32_t first, uint32_t row, uint32_t key, uint32_t index_mask, size_t columns,
                float* xs, float* ys) {
  for (size_t j = 0; j < columns; ++j) {
    const Gradient g = GradientAt((first + static_cast<uint32_t>(j)) & index_mask, row, key);
    xs[j] = g.x;
    ys[j] = g.y;
  }
}

void AddOctave(const TerrainNoise& noise, const NoiseOctave& octave, uint32_t x, uint32_t y,
               int width, int rows, NoiseScratch& scratch, float* heights) {
  const int shift = octave.shift;
  const uint32_t mask = (uint32_t{1} << shift) - 1;
  // Lattice indices wrap with the world coordinates.
  const uint32_t index_mask = 0xFFFFFFFFu >> shift;
  const float* const fractions = noise.tables.data() + octave.fraction_start;
  const float* const fades = noise.tables.data() + octave.fade_start;
  const float amplitude = octave.amplitude;
  const uint32_t start_x = x + octave.offset_x;
  const uint32_t first = start_x >> shift;
  const size_t columns = static_cast<size_t>(((start_x & mask) + static_cast<uint32_t>(width) - 1) >> shift) + 2;
  for (std::vector<float>* v : {&scratch.top_x, &scratch.top_y, &scratch.bottom_x, &scratch.bottom_y,
                                &scratch.blend_x, &scratch.blend_y})
    if (v->size() < columns) v->resize(columns);
  float* const top_x = scratch.top_x.data();
  float* const top_y = scratch.top_y.data();
  float* const bottom_x = scratch.bottom_x.data();
  float* const bottom_y = scratch.bottom_y.data();
  float* const blend_x = scratch.blend_x.data();
  float* const blend_y = scratch.blend_y.data();

  bool have_rows = false;
  uint32_t top = 0;
  for (int r = 0; r < rows; ++r) {
    const uint32_t world_y = y + static_cast<uint32_t>(r) + octave.offset_y;
    const uint32_t row_top = world_y >> shift;
    if (!have_rows || row_top != top) {
      top = row_top;
      LatticeRow(first, top, octave.key, index_mask, columns, top_x, top_y);
      LatticeRow(first, (top + 1) & index_mask, octave.key, index_mask, columns, bottom_x, bottom_y);
      have_rows = true;
    }
    const float fy = fractions[world_y & mask];
    const float v = fades[world_y & mask];
    // Along the row, a cell's noise blends two lines in f, the offset within
    // the cell: a f + b from its left column, c (f - 1) + d from its right
    // one, each column's pair already blended between top and bottom.
    for (size_t j = 0; j < columns; ++j) {
      blend_x[j] = amplitude * (top_x[j] + v * (bottom_x[j] - top_x[j]));
      blend_y[j] = amplitude * (top_y[j] * fy + v * (bottom_y[j] * (fy - 1.0f) - top_y[j] * fy));
    }
    float* const row = heights + static_cast<size_t>(r) * static_cast<size_t>(width);
    uint32_t p = start_x & mask;
    size_t column = 0;
    for (int i = 0; i < width; ++column) {
      const float a = blend_x[column], b = blend_y[column];
      const float c = blend_x[column + 1], d = blend_y[column + 1];
      const int n = static_cast<int>(std::min<int64_t>(int64_t{mask} + 1 - p, width - i));
      const float* __restrict f = fractions + p;
      const float* __restrict u = fades + p;
      float* __restrict h = row + i;
      for (int k = 0; k < n; ++k) {
        const float from_left = a * f[k] + b;
        const float from_right = c * (f[k] - 1.0f) + d;
        h[k] += from_left + u[k] * (from_right - from_left);
      }
      i += n;
      p = 0;
    }
  }
}

}  // namespace

void NoiseBlock(const TerrainNoise& noise, uint32_t x, uint32_t y, int width, int rows,
                NoiseScratch& scratch, float* heights) {
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(rows);
  std::fill(heights, heights + count, 0.0f);
  for (const NoiseOctave& octave : noise.octaves)
    AddOctave(noise, octave, x, y, width, rows, scratch, heights);
  // s / sqrt(1 + s^2) takes every sum smoothly into -1 to 1: no flat caps.
  const float to_unit = noise.to_unit;
  const float half_height = 0.5f * noise.max_height;
  for (size_t i = 0; i < count; ++i) {
    const float s = heights[i] * to_unit;
    heights[i] = half_height + half_height * (s / std::sqrt(1.0f + s * s));
  }
}
