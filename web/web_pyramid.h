// The web pyramid's writing: the terrain's and the Terrarium tiles of a map
// made on many threads and written in order into the web folder, the same
// bytes for any number of threads.
#ifndef KOLM_WEB_WEB_PYRAMID_H_
#define KOLM_WEB_WEB_PYRAMID_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kit/progress.h"
#include "maps/map_reader.h"
#include "web/placement.h"
#include "web/terrain_plan.h"
#include "web/terrarium.h"
#include "web/web_folder.h"

struct PyramidOptions {
  uint64_t max_triangles = 0;  // 0: no limit
  bool gzip = false;
  int threads = 1;
};

enum class WebEnd : uint8_t { kDone, kWriteFailed, kStopped, kOutOfMemory, kNoGdal };

// The family's line for a pyramid not written.
std::string_view WebEndMessage(WebEnd end);

// The terrain's tiles and layer.json under terrain/. A level one of whose
// tiles needs more than max_triangles is made again within twice its bound
// (the plan's level then says the bound it was made within).
WebEnd WriteTerrain(const Map& map, const Placement& placement, TerrainPlan& plan, const PyramidOptions& options,
                    WebFolder& folder, Progress& progress);

// The Terrarium tiles and their tiles.json under dem/.
WebEnd WriteDem(const Map& map, const Placement& placement, const std::vector<DemLevel>& levels,
                const PyramidOptions& options, WebFolder& folder, Progress& progress);

uint64_t DemTileCount(const std::vector<DemLevel>& levels);

// Bytes compressed as a gzip file (no name, no time), for servers that send
// them with Content-Encoding; empty when memory runs out.
std::string Gzipped(const std::string& bytes);

#endif  // KOLM_WEB_WEB_PYRAMID_H_
