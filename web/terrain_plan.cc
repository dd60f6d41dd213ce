/*
 * Lays out the terrain pyramid for a map: its levels, the tiles of each level that the map's
 * bounds reach, how far each level's meshes may stray, and the height step all tiles share.
 * PlanTerrain settles the finest level first, because the bounds of the coarser ones are counted
 * back from it. The other functions are arithmetic on a level, plan or tile and keep no state.
 */
#include "web/terrain_plan.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kEarthRadius = 6378137;

// The tiles of a level that the bounds reach.
TileRange TilesReached(int level, const GeoBounds& bounds) {
  const double spacing = 180.0 / static_cast<double>(uint64_t{1} << level);
  auto index = [&](double degrees, uint32_t count) {
    // Floor finds the tile and the clamp keeps the far edge in: at level 0, 180 degrees east is
    // 360 / 180 = 2, held to column 1.
    const double at = std::floor(degrees / spacing);
    return static_cast<uint32_t>(std::clamp(at, 0.0, static_cast<double>(count - 1)));
  };
  return {index(bounds.west + 180, LevelColumns(level)), index(bounds.south + 90, LevelRows(level)),
          index(bounds.east + 180, LevelColumns(level)), index(bounds.north + 90, LevelRows(level))};
}

}  // namespace

double LevelSpacing(int level) {
  return 180.0 / static_cast<double>((uint64_t{1} << level) * uint64_t{kTileCells});
}

uint32_t LevelColumns(int level) { return uint32_t{2} << level; }
uint32_t LevelRows(int level) { return uint32_t{1} << level; }

TerrainPlan PlanTerrain(const Map& map, const Placement& placement, double max_error) {
  TerrainPlan plan;
  // The level nearest the map's resolution: its samples at most a square
  // root of two farther apart than the map's.
  const double spacing = std::min(map.units.cell_size, RowSpacing(map.units)) * M_SQRT2;
  // For samples 30 m apart the limit is 42.4 m: level 11 has 45.1 m between samples and level 12
  // has 22.5 m, so finest becomes 12.
  int finest = 0;
  while (finest < kMostLevels && LevelSpacing(finest) * M_PI / 180 * kEarthRadius > spacing) ++finest;
  for (int level = 0; level <= finest; ++level) {
    TerrainLevel& added = plan.levels.emplace_back();
    added.level = level;
    added.tiles = level == 0 ? TileRange{0, 0, 1, 0} : TilesReached(level, placement.bounds);
    added.max_error = std::ldexp(max_error, finest - level);
  }
  // The sea round the map is at 0 m.
  double lowest = 0, highest = 0;
  for (size_t i = 0; i < static_cast<size_t>(map.width) * static_cast<size_t>(map.height); ++i) {
    const double metres = MetresAt(map, i);
    if (std::isnan(metres)) continue;
    lowest = std::min(lowest, metres);
    highest = std::max(highest, metres);
  }
  plan.lowest = lowest;
  plan.highest = highest;
  // The smallest power of two whose 32767 steps span every height.
  int exponent = -20;
  while (std::ldexp(kMostPosition, exponent) < highest - lowest) ++exponent;
  // A span of 1000 m gives 1/32 m, as 32767 / 32 is about 1024 m but 32767 / 64 only 512 m. A flat
  // map keeps 2^-20, so the step is not zero.
  plan.height_step = std::ldexp(1.0, exponent);
  return plan;
}

uint64_t TileCount(const TerrainLevel& level) {
  return uint64_t{level.tiles.x1 - level.tiles.x0 + 1} * uint64_t{level.tiles.y1 - level.tiles.y0 + 1};
}

TileId TileOfLevel(const TerrainLevel& level, uint64_t index) {
  const uint64_t rows = level.tiles.y1 - level.tiles.y0 + 1;
  return {level.level, level.tiles.x0 + static_cast<uint32_t>(index / rows),
          level.tiles.y0 + static_cast<uint32_t>(index % rows)};
}

uint64_t TileCount(const TerrainPlan& plan) {
  uint64_t count = 0;
  for (const TerrainLevel& level : plan.levels) count += TileCount(level);
  return count;
}

LonLat SampleLonLat(TileId tile, int column, int row) {
  const double spacing = LevelSpacing(tile.level);
  // Whole samples are counted before anything is rounded: column 217 of tile x and column 0 of
  // tile x + 1 give the same integer, hence the same double.
  const int64_t east = int64_t{tile.x} * kTileCells + column;
  const int64_t north = int64_t{tile.y} * kTileCells + (kTileCells - row);
  return {-180 + static_cast<double>(east) * spacing, -90 + static_cast<double>(north) * spacing};
}
