// The samples of a world's maps: where they come from (the noise, the map
// the midpoint method grew, or eroded heights) and rows of a map in its
// depth's samples, as its file holds them.
#ifndef KOLM_WORLD_MAP_SAMPLES_H_
#define KOLM_WORLD_MAP_SAMPLES_H_

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "erosion/erode_map.h"
#include "maps/map_file.h"
#include "world/terrain_noise.h"
#include "world/world_plan.h"

// Where the samples come from: the noise, or the map the midpoint method
// grew, its rows as wide as the map, or the eroded heights of an area that
// holds every job (world samples, fixed units).
struct Source {
  TerrainNoise noise;
  std::unique_ptr<void, decltype(&std::free)> grown{nullptr, &std::free};
  const FixedArea* eroded = nullptr;
};

// The least and largest sample written.
struct Limits {
  double lowest = 1e300, highest = -1e300;
};

// The noise, or the whole map grown by the midpoint method (which makes one
// map, never tiles); std::bad_alloc when that map does not fit in memory.
Source MakeSource(const Plan& plan);

// The noise's samples of the area, in the depth's samples as a map of them
// would hold them (floats in metres), with the options' units.
Map NoiseMap(const Plan& plan, const TerrainNoise& noise, const Area& area);

// The sample of the depth nearest to a height in metres: 8 and 16 bits cut
// to their range, floats in metres. A hole (NaN) is the depth's HoleSample;
// where the units say the map may hold holes, 8 and 16 bits keep sample 0
// for them and the heights begin at 1.
double SampleOfMetres(double metres, Depth depth, const MapUnits& units);

// The same of a height in fixed units, kFixedHole a hole.
double SampleOfFixed(int32_t fixed, Depth depth, const MapUnits& units);

// What a thread keeps from band to band.
struct SampleScratch {
  std::vector<float> heights;
  NoiseScratch noise;
};

// Rows [first_row, first_row + rows) of the job's map into samples, in the
// depth's samples, with their limits (holes count in none).
void MakeSamples(const Source& source, Depth depth, const MapUnits& units, const Job& job, int first_row, int rows,
                 SampleScratch& scratch, std::vector<uint8_t>& samples, Limits& limits);

#endif  // KOLM_WORLD_MAP_SAMPLES_H_
