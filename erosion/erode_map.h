// The erosion of an area of a map or a world, by one of two models. The
// droplets: the blocks that reach the area eroded on every thread, phase
// after phase, then the thermal erosion; the result of a sample depends
// only on the blocks whose windows hold it and, with thermal erosion, on
// the whole map it settles on (a world without edges: the input within its
// sweeps' reach). The landscape: the whole map evolved (its drainage
// reaches across all of it), then settled to the talus, and the area cut
// out. Either way an area eroded alone, a tile, is the same part of the
// whole eroded at once, to the bit.
#ifndef KOLM_EROSION_ERODE_MAP_H_
#define KOLM_EROSION_ERODE_MAP_H_

#include <cstdint>
#include <string_view>
#include <vector>

#include "erosion/block_grid.h"
#include "erosion/droplets.h"
#include "erosion/landscape_model.h"
#include "kit/progress.h"
#include "maps/map_reader.h"

enum class ErosionModel : uint8_t { kDroplets, kLandscape };

struct ErosionParams {
  ErosionModel model = ErosionModel::kDroplets;
  LandscapeParams landscape;
  double droplets = 1;  // a sample, on average: 0 to 100
  uint32_t seed = 0;
  DropletParams droplet;
  double thermal_degrees = 0;  // 0: no thermal erosion
  // Whether --model, or options of the droplets' or of the landscape's own
  // were given.
  bool model_given = false, droplets_given = false, landscape_given = false;
};

// Heights in fixed units (kFixedUnitsPerMetre) of an area, rows from its top.
struct FixedArea {
  Area area;
  std::vector<int32_t> heights;
};

enum class ErosionEnd : uint8_t { kDone, kStopped, kOutOfMemory };

// The line a tool ends with; empty for done, and for a break, on which the
// tool ends first.
std::string_view ErosionEndMessage(ErosionEnd end);

// What a run did, in fixed units.
struct ErosionTally {
  uint64_t droplets = 0;
  DropletTally moved;
  LandscapeTally landscape;
};

// The samples that the erosion of the area reads: InputArea with the
// thermal erosion's reach (of a map, the whole map); for the landscape the
// whole map, which must be bounded.
Area ErosionInputArea(const ErosionWorld& world, const Area& area, const ErosionParams& params);

// A sample of the input in fixed units: its metres, rounded, within
// +-2^31 units (about 524 km); a float that is no number is a hole.
int32_t FixedOfMetres(double metres);

// The area of the world eroded from input, a map whose top-left sample is
// the world's (input_x, input_y) and which holds ErosionInputArea, of
// cells cell apart. The input is let go as soon as its heights are
// taken, so that the map is not held twice. The progress counts droplets.
ErosionEnd ErodeArea(Map input, int64_t input_x, int64_t input_y, const ErosionWorld& world,
                     const Area& area, CellSpacing cell, const ErosionParams& params, int threads,
                     Progress& progress, ErosionTally& tally, FixedArea& result);

// The same from the input's heights in fixed units, of ErosionInputArea.
ErosionEnd ErodeHeights(FixedArea heights, const ErosionWorld& world, const Area& area, CellSpacing cell,
                        const ErosionParams& params, int threads, Progress& progress, ErosionTally& tally,
                        FixedArea& result);

// The part of heights within area, which it holds.
FixedArea CutHeights(FixedArea heights, const Area& area);

// The samples of an area of a map whose top-left sample is the world's
// (map_x, map_y), which holds the area, in fixed units, rows of the area's
// width.
void FixedOfArea(const Map& map, int64_t map_x, int64_t map_y, const Area& area, int32_t* out);

// The number of droplets the blocks that meet the area start.
uint64_t DropletsOfArea(const ErosionWorld& world, const Area& area, const ErosionParams& params);

// The work of the area's erosion for its progress, and what it counts: the
// droplets, or the landscape's steps.
uint64_t ErosionWorkOfArea(const ErosionWorld& world, const Area& area, const ErosionParams& params);
std::string_view ErosionWorkUnits(const ErosionParams& params);

#endif  // KOLM_EROSION_ERODE_MAP_H_
