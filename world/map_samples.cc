/*
 * Turns heights into a map's samples at its depth, some rows at a time. MakeSource builds either
 * the noise or a whole grown map, and MakeSamples then takes the first source present: the grown
 * map, the eroded heights, else the noise. Grown and noise heights are already counted in samples,
 * so they are copied or rounded, and scaled to metres just for floats. Eroded heights are metres
 * in fixed units and go through SampleOfFixed, which also deals with holes.
 */
#include "world/map_samples.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "generator/landscape.h"

Source MakeSource(const Plan& plan) {
  const Options& options = plan.options;
  Source source;
  if (options.method != Method::kMidpoint) {
    source.noise = MakeTerrainNoise(options.seed, options.roughness, static_cast<uint32_t>(options.max_height),
                                    options.method == Method::kRidged ? Landform::kRidged : Landform::kFractal,
                                    options.warp);
    return source;
  }
  // The midpoint method makes one map, so the first job is the whole of it.
  const Job& job = plan.jobs.front();
  const bool bytes = options.depth == Depth::k8;
  // Float maps are grown in 16 bits too, and CopyGrownRows scales them to metres later. The memory
  // comes from calloc because the source frees it with std::free.
  source.grown.reset(std::calloc(LandscapeCells(job.width, job.height), bytes ? 1 : 2));
  if (source.grown == nullptr) throw std::bad_alloc();
  // GenerateLandscape is handed no seed, roughness or height, so these must be set before it runs.
  SetParams(static_cast<uint16_t>(options.roughness), options.seed, static_cast<uint16_t>(options.max_height));
  if (bytes)
    GenerateLandscape(static_cast<uint8_t*>(source.grown.get()), job.width, job.height);
  else
    GenerateLandscape(static_cast<uint16_t*>(source.grown.get()), job.width, job.height);
  return source;
}

namespace {

template <typename Sample>
void MinMax(const Sample* samples, size_t count, Limits& limits) {
  // count must be at least 1: for an empty range both iterators are the end, which may not be
  // read. The limits are replaced, not widened.
  const auto [low, high] = std::minmax_element(samples, samples + count);
  limits.lowest = static_cast<double>(*low);
  limits.highest = static_cast<double>(*high);
}

// Heights to the nearest whole sample, with their least and largest.
template <typename Sample>
void Quantize(const float* heights, size_t count, Sample* out, Limits& limits) {
  Sample low = std::numeric_limits<Sample>::max(), high = 0;
  for (size_t i = 0; i < count; ++i) {
    // Adding a half and cutting the fraction rounds to the nearest, 41.4 to 41 and 41.5 to 42.
    // Nothing is clamped, so the heights must already lie within the sample's range.
    const Sample sample = static_cast<Sample>(heights[i] + 0.5f);
    out[i] = sample;
    low = std::min(low, sample);
    high = std::max(high, sample);
  }
  limits.lowest = low;
  limits.highest = high;
}

// Rows of the grown map, copied in the depth's samples; floats in metres.
void CopyGrownRows(const void* grown, Depth depth, const MapUnits& units, size_t start, size_t count, uint8_t* out,
                   Limits& limits) {
  if (depth == Depth::k8) {
    std::memcpy(out, static_cast<const uint8_t*>(grown) + start, count);
    MinMax(out, count, limits);
    return;
  }
  const uint16_t* const in = static_cast<const uint16_t*>(grown) + start;
  if (depth == Depth::k16) {
    std::memcpy(out, in, 2 * count);
    MinMax(in, count, limits);
    return;
  }
  float* const metres = reinterpret_cast<float*>(out);
  const double step = SampleStep(units, depth);
  for (size_t i = 0; i < count; ++i) metres[i] = static_cast<float>(units.low + in[i] * step);
  MinMax(metres, count, limits);
}

// The noise's heights in the depth's samples; floats in metres.
void QuantizeHeights(const float* heights, Depth depth, const MapUnits& units, size_t count, uint8_t* out,
                     Limits& limits) {
  switch (depth) {
    case Depth::k8:
      Quantize(heights, count, out, limits);
      break;
    case Depth::k16:
      Quantize(heights, count, reinterpret_cast<uint16_t*>(out), limits);
      break;
    case Depth::k32f: {
      float* const metres = reinterpret_cast<float*>(out);
      const double step = SampleStep(units, depth);
      // The heights are not rounded first, so floats keep fractions of a step: with low 100 and a
      // step of 0.5, height 40.5 becomes 120.25 m.
      for (size_t i = 0; i < count; ++i) metres[i] = static_cast<float>(units.low + heights[i] * step);
      MinMax(metres, count, limits);
      break;
    }
  }
}

// Rows of eroded heights in the depth's samples; holes count in no limit.
void QuantizeFixed(const int32_t* fixed, Depth depth, const MapUnits& units, size_t count, uint8_t* out, Limits& limits) {
  double low = 1e300, high = -1e300;
  const double hole = HoleSample(depth);
  for (size_t i = 0; i < count; ++i) {
    const double value = SampleOfFixed(fixed[i], depth, units);
    switch (depth) {
      case Depth::k8:
        out[i] = static_cast<uint8_t>(value);
        break;
      case Depth::k16:
        reinterpret_cast<uint16_t*>(out)[i] = static_cast<uint16_t>(value);
        break;
      case Depth::k32f:
        reinterpret_cast<float*>(out)[i] = static_cast<float>(value);
        break;
    }
    // A NaN equals nothing, itself included, so a NaN hole needs the second test. Without
    // has_nodata a sample equal to the hole's is an ordinary height and counts.
    if (units.has_nodata && (value == hole || value != value)) continue;
    low = std::min(low, value);
    high = std::max(high, value);
  }
  // Widened rather than replaced, since MakeSamples calls this row by row; a row of nothing but
  // holes leaves the limits as they were.
  limits.lowest = std::min(limits.lowest, low);
  limits.highest = std::max(limits.highest, high);
}

}  // namespace

void MakeSamples(const Source& source, Depth depth, const MapUnits& units, const Job& job, int first_row, int rows,
                 SampleScratch& scratch, std::vector<uint8_t>& samples, Limits& limits) {
  assert(job.width >= 1 && rows >= 1 && first_row >= 0 && first_row + rows <= job.height);
  const size_t count = static_cast<size_t>(job.width) * static_cast<size_t>(rows);
  samples.resize(count * SampleBytes(depth));
  if (source.grown != nullptr) {
    const size_t start = static_cast<size_t>(first_row) * static_cast<size_t>(job.width);
    CopyGrownRows(source.grown.get(), depth, units, start, count, samples.data(), limits);
    return;
  }
  if (source.eroded != nullptr) {
    const FixedArea& eroded = *source.eroded;
    // From world samples to places in the area: a job at x 164 in an area that starts at 100
    // begins at column 64.
    const int64_t x = job.origin_x - eroded.area.x, y = job.origin_y + first_row - eroded.area.y;
    assert(x >= 0 && y >= 0 && x + job.width <= eroded.area.width && y + rows <= eroded.area.height);
    // QuantizeFixed only widens the limits, and the caller's may still hold those of an earlier
    // band.
    limits.lowest = 1e300;
    limits.highest = -1e300;
    // The area may be wider than the job, so the job's rows need not lie end to end in it.
    for (int r = 0; r < rows; ++r)
      QuantizeFixed(eroded.heights.data() + static_cast<size_t>((y + r) * eroded.area.width + x), depth, units,
                    static_cast<size_t>(job.width),
                    samples.data() + static_cast<size_t>(r) * static_cast<size_t>(job.width) * SampleBytes(depth),
                    limits);
    return;
  }
  scratch.heights.resize(count);
  NoiseBlock(source.noise, static_cast<uint32_t>(job.origin_x), static_cast<uint32_t>(job.origin_y + first_row),
             job.width, rows, scratch.noise, scratch.heights.data());
  QuantizeHeights(scratch.heights.data(), depth, units, count, samples.data(), limits);
}

double SampleOfMetres(double metres, Depth depth, const MapUnits& units) {
  // Tested first, as a NaN would pass through the rounding and the clamp and then be cast to an
  // integer.
  if (metres != metres) return HoleSample(depth);
  if (depth == Depth::k32f) return static_cast<float>(metres);
  const double top = DepthTop(depth);
  // Sample 0 is the holes' where the map may hold any.
  const double least = units.has_nodata ? 1 : 0;
  // With low 100 and a step of 0.5, 120.3 m is 40.6 steps and becomes sample 41. Where the map may
  // hold holes, 100 m becomes 1 instead of 0.
  return std::clamp(std::floor((metres - units.low) / SampleStep(units, depth) + 0.5), least, top);
}

double SampleOfFixed(int32_t fixed, Depth depth, const MapUnits& units) {
  if (fixed == kFixedHole) return SampleOfMetres(std::numeric_limits<double>::quiet_NaN(), depth, units);
  return SampleOfMetres(fixed / kFixedUnitsPerMetre, depth, units);
}

Map NoiseMap(const Plan& plan, const TerrainNoise& noise, const Area& area) {
  Map map;
  map.width = static_cast<int>(area.width);
  map.height = static_cast<int>(area.height);
  map.depth = plan.options.depth;
  map.units = plan.options.units;
  const size_t row_bytes = static_cast<size_t>(map.width) * SampleBytes(map.depth);
  map.samples.resize(row_bytes * static_cast<size_t>(map.height));
  NoiseScratch scratch;
  std::vector<float> heights(static_cast<size_t>(map.width));
  Limits limits;
  // World coordinates wrap at 2^32, as the noise does.
  for (int y = 0; y < map.height; ++y) {
    NoiseBlock(noise, static_cast<uint32_t>(area.x), static_cast<uint32_t>(area.y + y), map.width, 1, scratch,
               heights.data());
    // The map carries no limits, so those of each row are overwritten by the next and dropped.
    QuantizeHeights(heights.data(), map.depth, map.units, heights.size(), map.samples.data() + row_bytes * static_cast<size_t>(y),
                    limits);
  }
  return map;
}

