/*
 * Turns the options into the list of maps to write and checks beforehand that such a list can be
 * made. MapSize gives the one side length that both MapsFitProblem and PlanJobs work with, so the
 * size checked is the size planned. PlanJobs expects options that have passed the checks;
 * AreaOfJobs then works from its list, while MosaicOf walks the same block of tiles again to
 * describe it as one raster. No state is kept between calls.
 */
#include "world/world_plan.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "maps/map_options.h"
#include "maps/tile_block.h"

namespace {

// The file beside each PNG or raw tile by which GDAL places it.
void AddWorldFiles(std::vector<Job>& jobs) {
  for (Job& job : jobs) job.world_file = PlacementName(job.name, job.format);
}

}  // namespace

void MapSize(const Options& options, int& width, int& height) {
  const bool tiled = Tiled(options.tiles);
  // Neighbouring tiles share their edge samples, hence the extra one: at size 512, tile 0 covers
  // samples 0 to 512 and tile 1 starts at 512.
  width = tiled ? options.tiles.size + 1 : options.width;
  height = tiled ? options.tiles.size + 1 : options.height;
}

std::string_view TilesProblem(const Options& options) {
  const TileChoice& tiles = options.tiles;
  if (const std::string_view problem = TileChoiceProblem(tiles); !problem.empty()) return problem;
  if (options.tile_format_given && !tiles.block) return "--tile-format needs --tiles!";
  if (tiles.block) {
    // Widened before the subtraction, so that far-apart columns cannot overflow int. The mosaic's
    // side is one sample more than the product tested below, which is why a product equal to
    // INT32_MAX is already refused.
    const int64_t columns = int64_t{tiles.last_column} - tiles.first_column + 1;
    const int64_t rows = int64_t{tiles.last_row} - tiles.first_row + 1;
    // The mosaic is one GDAL raster: its sides in int.
    if (BlockTiles(tiles) > kMaxBlockTiles || std::max(columns, rows) * tiles.size >= INT32_MAX)
      return "[tiles] parameter error!";
  }
  return {};
}

bool TilesWithin(const Options& options, int64_t width, int64_t height) {
  const TileChoice& tiles = options.tiles;
  if (!Tiled(tiles)) return true;
  const int64_t last_column = tiles.one_tile ? tiles.column : tiles.last_column;
  const int64_t last_row = tiles.one_tile ? tiles.row : tiles.last_row;
  // Counts samples from the world's origin: with size 512 and last column 1, the width must be at
  // least 2 * 512 + 1 = 1025.
  return (last_column + 1) * tiles.size + 1 <= width && (last_row + 1) * tiles.size + 1 <= height;
}

std::string_view MapsFitProblem(const Options& options) {
  int width, height;
  MapSize(options, width, height);
  return FitProblem(options.format, options.depth, width, height);
}

std::vector<Job> PlanJobs(const Options& options) {
  int width, height;
  MapSize(options, width, height);
  std::vector<Job> jobs;
  const TileChoice& tiles = options.tiles;
  if (tiles.block) {
    for (const BlockTile tile : TilesOfBlock(tiles))
      jobs.push_back({InFolder(options.outfile, TileName(tile, EndingOf(options.format))), options.format, width,
                      height, int64_t{tile.column} * tiles.size, int64_t{tile.row} * tiles.size, {}});
    AddWorldFiles(jobs);
    return jobs;
  }
  Job job{options.outfile, options.format, width, height, 0, 0, {}};
  if (tiles.one_tile) {
    job.origin_x = int64_t{tiles.column} * tiles.size;
    job.origin_y = int64_t{tiles.row} * tiles.size;
  }
  jobs.push_back(job);
  // A raw tile alone is what engines take: only a PNG gets its world file.
  if (tiles.one_tile && options.format == MapFormat::kPng) AddWorldFiles(jobs);
  return jobs;
}

// Needs at least one job, with the top-left map first and the bottom-right one last. Two tiles of
// side 513 at x 0 and 512 give a width of 512 + 513 - 0 = 1025, the shared edge counted once.
Area AreaOfJobs(const std::vector<Job>& jobs) {
  const Job& first = jobs.front();
  const Job& last = jobs.back();
  return {first.origin_x, first.origin_y, last.origin_x + last.width - first.origin_x,
          last.origin_y + last.height - first.origin_y};
}

std::string MosaicName(const Options& options) { return InFolder(options.outfile, "mosaic.vrt"); }

std::string MosaicOf(const Options& options) {
  const TileChoice& block = options.tiles;
  std::vector<MosaicTile> tiles;
  // Names carry no folder, as the mosaic lies beside its tiles, and offsets count from the block's
  // first tile, not the world's origin.
  for (const BlockTile tile : TilesOfBlock(block))
    tiles.push_back({TileName(tile, EndingOf(options.tile_format)),
                     int64_t{tile.column - block.first_column} * block.size,
                     int64_t{tile.row - block.first_row} * block.size});
  const int64_t width = int64_t{block.last_column - block.first_column + 1} * block.size + 1;
  const int64_t height = int64_t{block.last_row - block.first_row + 1} * block.size + 1;
  return MosaicText(options.depth, width, height, block.size + 1, int64_t{block.first_column} * block.size,
                    int64_t{block.first_row} * block.size, tiles, options.units);
}
