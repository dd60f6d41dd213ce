#include "world/terrain_noise.h"

#include <algorithm>
#include <array>
#include <cassert>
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

// The ridged sum's mean and deviation as shares of the octaves' summed
// amplitudes, measured as kOctaveDeviation was (at roughness 20 and 60).
constexpr float kRidgedMean = 0.5f;
constexpr float kRidgedDeviation = 0.195f;

}  // namespace

TerrainNoise MakeTerrainNoise(uint32_t seed, int roughness, uint32_t max_height, Landform form, float warp) {
  assert(roughness >= 1 && roughness <= 255 && max_height >= 1 && warp >= 0);
  TerrainNoise noise;
  noise.form = form;
  noise.warp = warp;
  for (int field = 0; field < 2; ++field)
    for (int k = 0; k < kWarpOctaves; ++k) {
      NoiseOctave& octave = noise.warp_octaves[field][k];
      octave.shift = kCoarsestShift - k;
      octave.offset_x = Mix(seed ^ Mix(0x3000 + 8 * field + 2 * k));
      octave.offset_y = Mix(seed ^ Mix(0x3001 + 8 * field + 2 * k) ^ 0x5BD1E995u);
      octave.key = Mix(seed + Mix(0x4000 + 8 * field + k));
      octave.amplitude = 1.0f / static_cast<float>(1 << k);
      octave.fraction_start = octave.fade_start = 0;
    }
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
  float amplitudes = 0;
  for (const NoiseOctave& octave : noise.octaves) amplitudes += octave.amplitude;
  noise.ridged_mean = kRidgedMean * amplitudes;
  noise.ridged_to_unit = 1.0f / (2.0f * kRidgedDeviation * amplitudes);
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

namespace {

inline float Fade(float f) { return f * f * f * (f * (f * 6.0f - 15.0f) + 10.0f); }

// One octave's noise at the sample (x, y) moved by (dx, dy) samples; the
// lattice cell comes from the whole coordinates, so that a world coordinate
// near 2^32 keeps its precision.
float OctaveAt(const NoiseOctave& octave, uint32_t x, uint32_t y, float dx, float dy) {
  const int shift = octave.shift;
  const uint32_t mask = (uint32_t{1} << shift) - 1;
  const uint32_t index_mask = 0xFFFFFFFFu >> shift;
  const float step = 1.0f / static_cast<float>(uint32_t{1} << shift);
  const uint32_t sx = x + octave.offset_x, sy = y + octave.offset_y;
  const float px = (static_cast<float>(sx & mask) + dx) * step;
  const float py = (static_cast<float>(sy & mask) + dy) * step;
  const float cx = std::floor(px), cy = std::floor(py);
  const float fx = px - cx, fy = py - cy;
  const uint32_t column = ((sx >> shift) + static_cast<uint32_t>(static_cast<int32_t>(cx))) & index_mask;
  const uint32_t row = ((sy >> shift) + static_cast<uint32_t>(static_cast<int32_t>(cy))) & index_mask;
  const uint32_t next_column = (column + 1) & index_mask, next_row = (row + 1) & index_mask;
  const Gradient nw = GradientAt(column, row, octave.key), ne = GradientAt(next_column, row, octave.key);
  const Gradient sw = GradientAt(column, next_row, octave.key), se = GradientAt(next_column, next_row, octave.key);
  const float a = nw.x * fx + nw.y * fy;
  const float b = ne.x * (fx - 1.0f) + ne.y * fy;
  const float c = sw.x * fx + sw.y * (fy - 1.0f);
  const float d = se.x * (fx - 1.0f) + se.y * (fy - 1.0f);
  const float u = Fade(fx), v = Fade(fy);
  const float north = a + u * (b - a), south = c + u * (d - c);
  return north + v * (south - north);
}

// The warp field's offset at a sample, with a deviation of about 1/2.
float WarpAt(const NoiseOctave (&octaves)[kWarpOctaves], uint32_t x, uint32_t y) {
  float sum = 0;
  for (const NoiseOctave& octave : octaves) sum += octave.amplitude * OctaveAt(octave, x, y, 0, 0);
  // 1 + 1/4 + 1/16 of squared amplitudes.
  return sum * (1.0f / (2.0f * kOctaveDeviation * 1.1456439f));
}

// The ridged multifractal's sum at a moved sample, before the squeeze.
float RidgedAt(const TerrainNoise& noise, uint32_t x, uint32_t y, float dx, float dy) {
  float sum = 0, weight = 1;
  for (const NoiseOctave& octave : noise.octaves) {
    // A ridge where the noise crosses zero; its sharpness squared.
    float signal = std::max(0.0f, 1.0f - std::abs(OctaveAt(octave, x, y, dx, dy)) * 1.41421356f);
    signal *= signal;
    signal *= weight;
    weight = std::min(1.0f, 2.0f * signal);
    sum += signal * octave.amplitude;
  }
  return sum;
}

// Ridged or warped heights, sample by sample, squeezed into the range as
// the fractal sum is.
void ShapedBlock(const TerrainNoise& noise, uint32_t x, uint32_t y, int width, int rows, float* heights) {
  const float half_height = 0.5f * noise.max_height;
  for (int r = 0; r < rows; ++r)
    for (int i = 0; i < width; ++i) {
      const uint32_t sx = x + static_cast<uint32_t>(i), sy = y + static_cast<uint32_t>(r);
      float dx = 0, dy = 0;
      if (noise.warp > 0) {
        dx = noise.warp * WarpAt(noise.warp_octaves[0], sx, sy);
        dy = noise.warp * WarpAt(noise.warp_octaves[1], sx, sy);
      }
      float s;
      if (noise.form == Landform::kRidged) {
        s = (RidgedAt(noise, sx, sy, dx, dy) - noise.ridged_mean) * noise.ridged_to_unit;
      } else {
        s = 0;
        for (const NoiseOctave& octave : noise.octaves) s += octave.amplitude * OctaveAt(octave, sx, sy, dx, dy);
        s *= noise.to_unit;
      }
      heights[static_cast<size_t>(r) * static_cast<size_t>(width) + static_cast<size_t>(i)] =
          half_height + half_height * (s / std::sqrt(1.0f + s * s));
    }
}

}  // namespace

void NoiseBlock(const TerrainNoise& noise, uint32_t x, uint32_t y, int width, int rows,
                NoiseScratch& scratch, float* heights) {
  assert(width >= 0 && rows >= 0 && (heights != nullptr || width == 0 || rows == 0));
  if (noise.form != Landform::kFractal || noise.warp > 0) {
    ShapedBlock(noise, x, y, width, rows, heights);
    return;
  }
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
