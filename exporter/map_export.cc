#include "exporter/map_export.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <filesystem>

#include "exporter/gltf_writer.h"
#include "exporter/map_mesh.h"
#include "exporter/tin.h"
#include "maps/map_options.h"
#include "maps/tile_block.h"

namespace {

// The heights of a map read a tile's window at a time are those of the map
// narrowed to this width, from its overviews where it has them.
constexpr int kSpanWidth = 1024;

// The tile (column, row) of the map; those at its east and south edges are
// cut short by it. False when it has no cell of the map.
bool TileJob(const MapSource& source, int tile_size, uint32_t column, uint32_t row, MapJob& job) {
  const int64_t x = int64_t{column} * tile_size, y = int64_t{row} * tile_size;
  if (x > source.width - 2 || y > source.height - 2) return false;
  job.x = static_cast<int>(x);
  job.y = static_cast<int>(y);
  job.width = static_cast<int>(std::min<int64_t>(tile_size + 1, source.width - x));
  job.height = static_cast<int>(std::min<int64_t>(tile_size + 1, source.height - y));
  return true;
}

// The mesh's memory and what the export makes of it, as far as it can be
// known before.
std::string_view MeshFitsProblem(uint64_t vertices, uint64_t faces, const ExportFormat& format) {
  if (vertices > UINT32_MAX || faces > UINT32_MAX) return "Not enough memory!";
  // The scene, and what the export makes of it: a binary STL nothing more
  // (it goes out a block at a time), a binary PLY or glTF the vertices'
  // normals (summed in doubles), or Assimp's scene and what the writers
  // make of it (the full grid of a 4097 x 4097 map peaked at 15.8 GB as a
  // glb through Assimp, and peaks at 22.7 GB as a 3MF).
  uint64_t bytes = vertices * sizeof(AscVertex) + faces * sizeof(AscFace);
  if (format.writer == Writer::kBinaryPly || IsGltf(format)) bytes += vertices * 36;
  else if (format.writer == Writer::kThreeMf) bytes += vertices * 450 + faces * 450;
  else if (format.writer == Writer::kAssimp) bytes += vertices * 300 + faces * 330;
  uint64_t room = static_cast<uint64_t>(sysconf(_SC_PHYS_PAGES)) * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  struct rlimit limit;
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) room = std::min<uint64_t>(room, limit.rlim_cur);
  return bytes > room ? "Not enough memory!" : "";
}

}  // namespace

std::string_view TileOptionsProblem(const ExportOptions& options) {
  if (const std::string_view problem = TileChoiceProblem(options.tiles); !problem.empty()) return problem;
  if (options.tiles.block && BlockTiles(options.tiles) > kMaxBlockTiles) return "--tiles parameter error!";
  return {};
}

// A map that brings its units takes none from the command line: a GeoTIFF
// or a mosaic its cell size and heights, an EXR its heights.
std::string_view UnitOptionsProblem(MapFormat format, const ExportOptions& options) {
  const bool own_cells = format == MapFormat::kGeoTiff || format == MapFormat::kMosaic;
  if (own_cells && options.cell_size_given) return "[infile] has its own units: leave out --cell-size!";
  if ((own_cells || format == MapFormat::kExr) && options.height_range_given)
    return "[infile] has its own units: leave out --height-range!";
  return {};
}

std::string_view ReadMapSource(const std::string& name, MapFormat format, const ExportOptions& options,
                               MapSource& source) {
  source.name = name;
  source.by_window = Tiled(options.tiles) && (format == MapFormat::kGeoTiff || format == MapFormat::kMosaic);
  ReadHints hints = options.hints;
  hints.threads = options.threads;
  const ReadEnd end = source.by_window ? ReadMapSize(name, source.width, source.height)
                                       : ReadMap(name, format, hints, source.whole);
  if (end != ReadEnd::kRead) return ReadEndMessage(end);
  if (!source.by_window) {
    source.width = source.whole.width;
    source.height = source.whole.height;
  }
  if (source.width < 2 || source.height < 2) return "[infile] needs 2 x 2 samples or more to make a surface!";
  if (options.relief && source.by_window) {
    Map narrowed;
    const ReadEnd narrowed_end = ReadMapNarrowed(name, format, options.hints, kSpanWidth, narrowed);
    if (narrowed_end != ReadEnd::kRead) return ReadEndMessage(narrowed_end);
    source.heights = HeightSpanOf(narrowed);
  } else if (options.relief) {
    source.heights = HeightSpanOf(source.whole);
  }
  return {};
}

std::string_view PlanMapJobs(const MapSource& source, const ExportOptions& options, const ExportFormat& format,
                             const std::string& outfile, std::vector<MapJob>& jobs) {
  assert(source.width >= 2 && source.height >= 2);
  jobs.clear();
  const TileChoice& tiles = options.tiles;
  if (tiles.one_tile) {
    MapJob job;
    if (!TileJob(source, tiles.size, tiles.column, tiles.row, job)) return "--tile parameter error!";
    job.output = outfile;
    jobs.push_back(job);
  } else if (tiles.block) {
    const std::string ending = std::string(".").append(format.extension);
    for (const BlockTile tile : TilesOfBlock(tiles)) {
      MapJob job;
      if (!TileJob(source, tiles.size, tile.column, tile.row, job)) return "--tiles parameter error!";
      job.output = InFolder(outfile, TileName(tile, ending));
      jobs.push_back(job);
    }
  } else {
    jobs.push_back({0, 0, source.width, source.height, outfile});
  }
  return {};
}

ReadEnd WindowOf(const MapSource& source, int x, int y, int width, int height, Map& map) {
  if (!source.by_window) {
    map = CropMap(source.whole, x, y, width, height);
    return ReadEnd::kRead;
  }
  return ReadMapWindow(source.name, x, y, width, height, map);
}

const Map* MapOfJob(const MapSource& source, const MapJob& job, Map& cut, ReadEnd& end) {
  end = ReadEnd::kRead;
  if (!source.by_window && job.width == source.width && job.height == source.height) return &source.whole;
  end = WindowOf(source, job.x, job.y, job.width, job.height, cut);
  return end == ReadEnd::kRead ? &cut : nullptr;
}

std::string_view MeshMap(const Map& map, const MapJob& job, int whole_height, const ExportOptions& options,
                         const ExportFormat& format, int threads, AscScene& scene, std::vector<uint32_t>& outline) {
  assert(map.width == job.width && map.height == job.height && map.width >= 2 && map.height >= 2);
  const MapPlace place{job.x, job.y, whole_height};
  scene = AscScene{};
  if (options.simplify) {
    const Tin tin = TriangulateMap(map, options.max_error, threads);
    if (const std::string_view problem = MeshFitsProblem(tin.vertices.size(), tin.triangles.size() / 3, format);
        !problem.empty())
      return problem;
    scene.meshes.push_back(MeshOfNetwork(map, place, tin));
    outline = NetworkOutline(map, tin);
  } else {
    if (const std::string_view problem = MeshFitsProblem(
            uint64_t(map.width) * map.height, 2 * uint64_t(map.width - 1) * (map.height - 1), format);
        !problem.empty())
      return problem;
    scene.meshes.push_back(MeshOfGrid(map, place));
    outline = MapGridOutline(map);
  }
  return {};
}
