// The terrain pyramid: quantized-mesh's tiles on the globe's geographic
// grid (TMS: level 0 is two tiles, west and east, each 180 degrees a side;
// each level halves them; x from the antimeridian east, y from the south
// pole north), each tile a grid of the level's samples that its mesh is
// made from, within the level's vertical bound.
#ifndef KOLM_WEB_TERRAIN_PLAN_H_
#define KOLM_WEB_TERRAIN_PLAN_H_

#include <cstdint>
#include <vector>

#include "maps/map_reader.h"
#include "web/placement.h"

// Cells a side of a tile's grid of samples. 217 * 151 is 32767, the top of
// quantized-mesh's positions, so every sample of the grid has a position
// of its own, exactly: column * 151 east and rows from the south * 151.
constexpr int kTileCells = 217;
constexpr int kTileSamples = kTileCells + 1;
constexpr int kPositionStep = 151;
constexpr int kMostPosition = 32767;

// The most levels: at level 30 a cell is far below a millimetre.
constexpr int kMostLevels = 30;

struct TileId {
  int level = 0;
  uint32_t x = 0, y = 0;
};

// Tiles x0..x1 by y0..y1, both ends in.
struct TileRange {
  uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

struct TerrainLevel {
  int level = 0;
  TileRange tiles;    // the tiles written: those the map reaches (both at level 0)
  double max_error;   // metres, the vertical bound of the level's meshes as decoded
};

struct TerrainPlan {
  std::vector<TerrainLevel> levels;  // from level 0 to the finest
  // Metres of one step of the tiles' heights, a power of two, the same for
  // every tile, so that tiles that share a vertex give it the same height.
  double height_step = 1;
  double lowest = 0, highest = 0;  // of the map and of the sea round it
};

// The degrees between samples of a level's grid.
double LevelSpacing(int level);

// The number of tiles of a level east and north.
uint32_t LevelColumns(int level);
uint32_t LevelRows(int level);

// The finest level is the first whose samples are no more than a square
// root of two farther apart north to south than the map's (the level
// nearest the map's resolution); max_error (> 0) is its bound, and each level up
// has twice the bound of the one below.
TerrainPlan PlanTerrain(const Map& map, const Placement& placement, double max_error);

// The tiles of a plan's level in the order they are written: by x, then y.
uint64_t TileCount(const TerrainLevel& level);
TileId TileOfLevel(const TerrainLevel& level, uint64_t index);
uint64_t TileCount(const TerrainPlan& plan);

// The longitude and latitude of sample (column, row) of a tile's grid,
// row 0 its north edge; the same for the same point of every tile and of
// every level, to the bit.
LonLat SampleLonLat(TileId tile, int column, int row);

#endif  // KOLM_WEB_TERRAIN_PLAN_H_
