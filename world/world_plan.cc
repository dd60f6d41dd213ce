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
  const bool tiled = options.one_tile || options.tile_block;
  width = tiled ? options.tile_size + 1 : options.width;
  height = tiled ? options.tile_size + 1 : options.height;
}

std::string_view TilesProblem(const Options& options) {
  if (const std::string_view problem = TileChoiceProblem(options.one_tile, options.tile_block, options.tile_size);
      !problem.empty())
    return problem;
  if (options.tile_format_given && !options.tile_block) return "--tile-format needs --tiles!";
  if (options.tile_block) {
    const int64_t columns = int64_t{options.last_column} - options.first_column + 1;
    const int64_t rows = int64_t{options.last_row} - options.first_row + 1;
    // The mosaic is one GDAL raster: its sides in int.
    if (BlockTiles(options.first_column, options.last_column, options.first_row, options.last_row) > kMaxBlockTiles ||
        std::max(columns, rows) * options.tile_size >= INT32_MAX)
      return "[tiles] parameter error!";
  }
  return {};
}

bool TilesWithin(const Options& options, int64_t width, int64_t height) {
  if (!options.one_tile && !options.tile_block) return true;
  const int64_t last_column = options.one_tile ? options.tile_column : options.last_column;
  const int64_t last_row = options.one_tile ? options.tile_row : options.last_row;
  return (last_column + 1) * options.tile_size + 1 <= width && (last_row + 1) * options.tile_size + 1 <= height;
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
  if (options.tile_block) {
    for (const BlockTile tile : TilesOfBlock(options.first_column, options.last_column, options.first_row,
                                             options.last_row))
      jobs.push_back({InFolder(options.outfile, TileName(tile, EndingOf(options.format))), options.format, width,
                      height, int64_t{tile.column} * options.tile_size, int64_t{tile.row} * options.tile_size, {}});
    AddWorldFiles(jobs);
    return jobs;
  }
  Job job{options.outfile, options.format, width, height, 0, 0, {}};
  if (options.one_tile) {
    job.origin_x = int64_t{options.tile_column} * options.tile_size;
    job.origin_y = int64_t{options.tile_row} * options.tile_size;
  }
  jobs.push_back(job);
  // A raw tile alone is what engines take: only a PNG gets its world file.
  if (options.one_tile && options.format == MapFormat::kPng) AddWorldFiles(jobs);
  return jobs;
}

Area AreaOfJobs(const std::vector<Job>& jobs) {
  const Job& first = jobs.front();
  const Job& last = jobs.back();
  return {first.origin_x, first.origin_y, last.origin_x + last.width - first.origin_x,
          last.origin_y + last.height - first.origin_y};
}

std::string MosaicName(const Options& options) { return InFolder(options.outfile, "mosaic.vrt"); }

std::string MosaicOf(const Options& options) {
  std::vector<MosaicTile> tiles;
  for (const BlockTile tile : TilesOfBlock(options.first_column, options.last_column, options.first_row,
                                           options.last_row))
    tiles.push_back({TileName(tile, EndingOf(options.tile_format)),
                     int64_t{tile.column - options.first_column} * options.tile_size,
                     int64_t{tile.row - options.first_row} * options.tile_size});
  const int64_t width = int64_t{options.last_column - options.first_column + 1} * options.tile_size + 1;
  const int64_t height = int64_t{options.last_row - options.first_row + 1} * options.tile_size + 1;
  return MosaicText(options.depth, width, height, options.tile_size + 1,
                    int64_t{options.first_column} * options.tile_size,
                    int64_t{options.first_row} * options.tile_size, tiles, options.units);
}
