// A world's maps: the options that describe them, and the jobs they make,
// each map with its name, format, size and place in the world.
#ifndef KOLM_WORLD_WORLD_PLAN_H_
#define KOLM_WORLD_WORLD_PLAN_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "erosion/erode_map.h"
#include "maps/map_file.h"
#include "maps/map_options.h"

enum class Method : uint8_t { kNoise, kMidpoint, kRidged };

struct Options {
  int width = 1025, height = 1025;
  bool size_given = false;
  uint32_t seed = 0;
  int roughness = 20;
  int64_t max_height = -1;  // -1: the top of the depth
  Depth depth = Depth::k16;  // the format's default unless given
  bool depth_given = false;
  Method method = Method::kNoise;
  float warp = 0;  // samples; 0: no domain warping
  int threads = 0;  // 0: every core
  TileChoice tiles;
  MapFormat tile_format = MapFormat::kGeoTiff;
  bool tile_format_given = false;
  std::string outfile;
  MapFormat format = MapFormat::kGeoTiff;  // of every map: the outfile's, or the block's
  MapUnits units;  // srs as the user gave it until CheckOptions makes it WKT
  bool erode = false;  // the noise eroded, the droplets seeded by seed
  ErosionParams erosion;
  bool erosion_given = false;  // an option of the erosion's table
  std::string masks;  // the folder of the erosion's masks; empty: none
};

// One map to write: a whole map, one tile or one tile of a block.
struct Job {
  std::string name;
  MapFormat format;
  int width, height;
  int64_t origin_x, origin_y;  // world sample of its top-left
  // The file beside a PNG or raw tile that places it for GDAL (a world
  // file, an ENVI header); empty for none.
  std::string world_file;
};

// The checked options and the maps they ask for.
struct Plan {
  Options options;
  std::vector<Job> jobs;
};

// The side of every map of the options: a tile's, or the whole map's.
void MapSize(const Options& options, int& width, int& height);

// The tile options' combinations that cannot be made: their message, or
// empty.
std::string_view TilesProblem(const Options& options);

// Whether every tile of the options lies within a map of width x height;
// a whole map does.
bool TilesWithin(const Options& options, int64_t width, int64_t height);

// What keeps the options' maps out of their format at their side, a
// tile's or the whole map's (FitProblem's message), or empty.
std::string_view MapsFitProblem(const Options& options);

// The maps of checked options, in the order they are written.
std::vector<Job> PlanJobs(const Options& options);

// The world's samples that the jobs cover together: a map, a tile or a
// block of tiles.
Area AreaOfJobs(const std::vector<Job>& jobs);

// The mosaic of a block of tiles: its name and its text.
std::string MosaicName(const Options& options);
std::string MosaicOf(const Options& options);

#endif  // KOLM_WORLD_WORLD_PLAN_H_
