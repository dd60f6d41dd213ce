// The writing of one map: its samples made in bands on every thread, from
// the noise or from the map the midpoint method grew, and written in order.
// A GeoTIFF is written by GDAL in a child process of its own.
#ifndef KOLM_WORLD_MAP_WRITER_H_
#define KOLM_WORLD_MAP_WRITER_H_

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "erosion/erode_map.h"
#include "kit/progress.h"
#include "maps/gdal_api.h"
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

// How the writing of one map ended; also the exit code of the child process
// that writes a GeoTIFF.
enum class JobEnd : uint8_t { kDone = 0, kWriteFailed = 1, kOutOfMemory = kGdalOutOfMemoryExit, kStopped = 3 };

// The noise, or the whole map grown by the midpoint method (which makes one
// map, never tiles); an empty source when its map does not fit in memory.
Source MakeSource(const Plan& plan, bool& out_of_memory);

// The noise's samples of the area, in the depth's samples as a map of them
// would hold them (floats in metres), with the options' units.
Map NoiseMap(const Plan& plan, const TerrainNoise& noise, const Area& area);

// What the erosion sees: the map of the options' size, whose edges water
// runs off, unless tiles are asked without a size: then the world has no
// edges and every tile fits its neighbours.
ErosionWorld ErodedWorld(const Options& options);

// The noise of the plan's jobs eroded, from the noise round them: a tile is
// the same samples as that part of the map eroded whole, which for a map
// with edges is what kolmerode makes of the noise's map.
ErosionEnd ErodeNoise(const Plan& plan, const Source& source, Progress& progress, FixedArea& eroded);

// The sample of the depth nearest to a height in metres: 8 and 16 bits cut
// to their range, floats in metres. A hole (NaN) is the depth's HoleSample;
// where the units say the map may hold holes, 8 and 16 bits keep sample 0
// for them and the heights begin at 1.
double SampleOfMetres(double metres, Depth depth, const MapUnits& units);

// The same of a height in fixed units, kFixedHole a hole.
double SampleOfFixed(int32_t fixed, Depth depth, const MapUnits& units);

// The whole map into fd, or for a GeoTIFF or an EXR into the file of that
// name, which GDAL or OpenEXR writes, compressing on library_threads.
JobEnd WriteMap(const Plan& plan, const Source& source, const Job& job, int fd, const std::string& name,
                int library_threads, Progress& progress, Limits& limits);

// A GeoTIFF into the file of that name, through a child process: GDAL ends
// the process on some failures (an allocation), and waits for ever when it
// can start none of its compression threads. Then, or when the child ran out
// of memory, the map is written again with GDAL on the calling thread alone;
// with no process to spare, GDAL runs here on that one thread.
JobEnd WriteGeoTiff(const Plan& plan, const Source& source, const Job& job, const std::string& name,
                    Progress& progress, Limits& limits);

#endif  // KOLM_WORLD_MAP_WRITER_H_
