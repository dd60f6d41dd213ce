/*
 * Makes tiles on worker threads and writes them into the web folder, level by level. In
 * WriteTerrain and WriteDem alike, make fills the Piece of a slot with its worker's scratch, take
 * writes that piece and counts it in progress, and idle shows the progress and looks for a break;
 * RunInOrder drives the three. The JSON that describes the tiles is written only after all levels
 * are done. BeginWebFolder must have run on the folder before.
 */
#include "web/web_pyramid.h"

#include <zlib.h>

#include <chrono>
#include <new>

#include "kit/break_request.h"
#include "kit/ordered_work.h"
#include "web/quantized_mesh.h"
#include "web/terrain_mesh.h"
#include "web/tileset.h"
#include "web/viewer_pages.h"

namespace {

constexpr std::chrono::milliseconds kProgressInterval{100};

// A worker's own transformation and scratch, made on its thread.
struct Worker {
  MapProbe probe;
  bool opened = false, failed = false;
  TileWork tile;
  DemWork dem;
  TileMesh mesh;
};

// What make hands to take. Slots are used again for later tiles, so made is set anew each time;
// tileset is filled only on the tileset's levels.
struct Piece {
  std::string bytes;
  TilesetTile tileset;
  uint64_t triangles = 0;
  bool made = false;
};

// OpenProbe is tried once for a worker, at its first tile; a failure is remembered, so its later
// tiles are given up at once.
bool ReadyProbe(const Placement& placement, Worker& worker) {
  if (!worker.opened) {
    worker.opened = true;
    worker.failed = !OpenProbe(placement, worker.probe);
  }
  return !worker.failed;
}

// kRefused means that take returned false. WriteTerrain deals with too many triangles before it
// comes here, so that case needs no value of its own.
WebEnd EndOfWork(WorkEnd end, bool no_gdal) {
  switch (end) {
    case WorkEnd::kDone:
      return WebEnd::kDone;
    case WorkEnd::kRefused:
      return no_gdal ? WebEnd::kNoGdal : WebEnd::kWriteFailed;
    case WorkEnd::kStopped:
      return WebEnd::kStopped;
    case WorkEnd::kOutOfMemory:
      return WebEnd::kOutOfMemory;
  }
  return WebEnd::kWriteFailed;
}

// CloseProbe runs for every worker, also for one whose probe was never opened, so it has to bear
// that.
void CloseWorkers(std::vector<Worker>& workers) {
  for (Worker& worker : workers) CloseProbe(worker.probe);
}

}  // namespace

std::string_view WebEndMessage(WebEnd end) {
  switch (end) {
    case WebEnd::kDone:
    case WebEnd::kStopped:
      return "";
    case WebEnd::kWriteFailed:
      return "Error writing output file!";
    case WebEnd::kOutOfMemory:
      return "Not enough memory!";
    case WebEnd::kNoGdal:
      return "GDAL cannot be loaded!";
  }
  return "";
}

std::string Gzipped(const std::string& bytes) {
  z_stream stream{};
  // Window bits of 15 with 16 added ask zlib for a gzip header and trailer.
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  // deflateBound gives room for the whole output, so one deflate call with Z_FINISH is enough.
  // Even empty input gives a header and trailer, so an empty result can only mean failure.
  std::string out(deflateBound(&stream, bytes.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (result != Z_STREAM_END) return {};
  return out;
}

WebEnd WriteTerrain(const Map& map, const Placement& placement, TerrainPlan& plan, const PyramidOptions& options,
                    WebFolder& folder, Progress& progress) {
  std::vector<Worker> workers(static_cast<size_t>(options.threads));
  const size_t slots_per_worker = 2;
  // 4 threads share 9 pieces, so the tiles held in memory do not grow with the size of a level.
  std::vector<Piece> pieces(slots_per_worker * workers.size() + 1);
  WebEnd end = WebEnd::kDone;
  // The tileset's levels share the meshes: their glb and pictures are made with them.
  const size_t top = TilesetTopLevel(plan);
  const TilesetFrame frame = FrameAt(placement.centre);
  const HeightSpan span = HeightSpanOf(map);
  // One list for each level from top on: with 10 levels and top at 4 there are 6, and the heights
  // of the level at 4 go to list 0.
  TilesetHeights tileset_heights(plan.levels.size() - top);
  for (TerrainLevel& level : plan.levels) {
    const uint64_t tiles = TileCount(level);
    const uint64_t done_before = progress.done;
    const size_t level_index = static_cast<size_t>(&level - plan.levels.data());
    const bool in_tileset = level_index >= top;
    if (in_tileset) tileset_heights[level_index - top].resize(tiles);
    for (;;) {
      bool no_gdal = false, too_many = false;
      // Touches only its own worker and piece and reads the rest, so many threads can run it at
      // once.
      auto make = [&](int worker_number, size_t slot, size_t index) {
        Worker& worker = workers[static_cast<size_t>(worker_number)];
        Piece& piece = pieces[slot];
        piece.made = ReadyProbe(placement, worker);
        if (!piece.made) return;
        MakeTileMesh(worker.probe, map, plan, TileOfLevel(level, index), level.max_error, worker.tile, worker.mesh);
        piece.triangles = worker.mesh.triangles.size() / 3;
        piece.bytes = QuantizedMeshBytes(worker.mesh, plan);
        // Has to come before the worker's next mesh, as it reads the grid left in worker.tile and
        // worker.probe.
        if (in_tileset) MakeTilesetTile(worker.probe, map, worker.tile, worker.mesh, span, frame, piece.tileset);
        if (options.gzip) {
          piece.bytes = Gzipped(piece.bytes);
          if (piece.bytes.empty()) throw std::bad_alloc();
        }
      };
      auto take = [&](size_t slot, size_t index) {
        Piece& piece = pieces[slot];
        if (!piece.made) {
          no_gdal = true;
          return false;
        }
        // A tile exactly at the limit passes; one above it is not written.
        if (options.max_triangles != 0 && piece.triangles > options.max_triangles) {
          too_many = true;
          return false;
        }
        const TileId tile = TileOfLevel(level, index);
        if (!WriteInFolder(folder, "terrain/" + TerrainTileName(tile), piece.bytes)) return false;
        if (in_tileset) {
          if (!WriteInFolder(folder, "imagery/" + ImageryTileName(tile), piece.tileset.picture) ||
              !WriteInFolder(folder, "tiles/" + TilesetTileName(tile), piece.tileset.glb))
            return false;
          tileset_heights[level_index - top][index] = piece.tileset.heights;
        }
        ++progress.done;
        return true;
      };
      auto idle = [&] {
        if (BreakRequest) return false;
        ShowProgress(progress);
        return true;
      };
      const WorkEnd work = RunInOrder(options.threads, slots_per_worker, static_cast<size_t>(tiles), make, take,
                                      idle, kProgressInterval);
      if (work == WorkEnd::kRefused && too_many) {
        // The whole level is made again so that its tiles share one bound, and files already
        // written are written over. From 2 the bound goes to 4, then 8, and stays in plan for
        // TilesetJson. Progress goes back to the count before the level.
        level.max_error *= 2;
        progress.done = done_before;
        continue;
      }
      end = EndOfWork(work, no_gdal);
      break;
    }
    if (end != WebEnd::kDone) break;
  }
  CloseWorkers(workers);
  // These come last: TilesetJson needs the heights and the final bounds of the levels, and
  // WebFolderReplaceable takes layer.json as the mark of a folder that a run wrote.
  if (end == WebEnd::kDone && (!WriteInFolder(folder, "terrain/layer.json", LayerJson(plan, placement)) ||
                                !WriteInFolder(folder, "tiles/tileset.json",
                                               TilesetJson(plan, placement, tileset_heights))))
    end = WebEnd::kWriteFailed;
  return end;
}

uint64_t DemTileCount(const std::vector<DemLevel>& levels) {
  uint64_t count = 0;
  // x1 and y1 are inclusive, so 3 to 5 counts 3 tiles. Each side is widened first so that the
  // product is made in 64 bits.
  for (const DemLevel& level : levels)
    count += uint64_t{level.tiles.x1 - level.tiles.x0 + 1} * uint64_t{level.tiles.y1 - level.tiles.y0 + 1};
  return count;
}

WebEnd WriteDem(const Map& map, const Placement& placement, const std::vector<DemLevel>& levels,
                const PyramidOptions& options, WebFolder& folder, Progress& progress) {
  std::vector<Worker> workers(static_cast<size_t>(options.threads));
  const size_t slots_per_worker = 2;
  std::vector<Piece> pieces(slots_per_worker * workers.size() + 1);
  WebEnd end = WebEnd::kDone;
  for (const DemLevel& level : levels) {
    const uint64_t rows = level.tiles.y1 - level.tiles.y0 + 1;
    const uint64_t tiles = uint64_t{level.tiles.x1 - level.tiles.x0 + 1} * rows;
    // Tiles go column by column: with 3 rows, index 7 is column 7 / 3 = 2 and row 7 % 3 = 1,
    // counted from x0 and y0.
    auto tile_x = [&](size_t index) { return level.tiles.x0 + static_cast<uint32_t>(index / rows); };
    auto tile_y = [&](size_t index) { return level.tiles.y0 + static_cast<uint32_t>(index % rows); };
    bool no_gdal = false;
    auto make = [&](int worker_number, size_t slot, size_t index) {
      Worker& worker = workers[static_cast<size_t>(worker_number)];
      Piece& piece = pieces[slot];
      piece.made = ReadyProbe(placement, worker);
      if (!piece.made) return;
      piece.bytes = TerrariumTile(worker.probe, map, level.zoom, tile_x(index), tile_y(index), worker.dem);
      if (piece.bytes.empty()) throw std::bad_alloc();
    };
    auto take = [&](size_t slot, size_t index) {
      Piece& piece = pieces[slot];
      if (!piece.made) {
        no_gdal = true;
        return false;
      }
      if (!WriteInFolder(folder, "dem/" + DemTileName(level.zoom, tile_x(index), tile_y(index)), piece.bytes))
        return false;
      ++progress.done;
      return true;
    };
    auto idle = [&] {
      if (BreakRequest) return false;
      ShowProgress(progress);
      return true;
    };
    end = EndOfWork(RunInOrder(options.threads, slots_per_worker, static_cast<size_t>(tiles), make, take, idle,
                               kProgressInterval),
                    no_gdal);
    if (end != WebEnd::kDone) break;
  }
  CloseWorkers(workers);
  if (end == WebEnd::kDone && !WriteInFolder(folder, "dem/tiles.json", DemTileJson(levels, placement)))
    end = WebEnd::kWriteFailed;
  return end;
}
