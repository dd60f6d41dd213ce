// The 3D Tiles tileset of a terrain plan: the same tiles and meshes as the
// terrain's, from the level on which the map lies within 2 x 2 tiles down
// to the finest, each a glb in an east-north-up frame at the map's centre
// with the relief picture of its grid laid on (off the map transparent),
// and tileset.json, in which each tile's geometricError is the bound its
// mesh was made within.
#ifndef KOLM_WEB_TILESET_H_
#define KOLM_WEB_TILESET_H_

#include <string>
#include <vector>

#include "viewer/map_picture.h"
#include "web/placement.h"
#include "web/terrain_mesh.h"
#include "web/terrain_plan.h"

// East, north and up on WGS 84 at a place at height 0, earth-centred.
struct TilesetFrame {
  EarthPoint origin;
  double east[3], north[3], up[3];
};
TilesetFrame FrameAt(LonLat place);

// The index into plan.levels of the tileset's top level.
size_t TilesetTopLevel(const TerrainPlan& plan);

// The lowest and highest heights of a tile's mesh, metres.
struct TileHeights {
  double lowest = 0, highest = 0;
};

// The heights of every tile of the tileset, its levels from the top one
// down, each level's tiles in the order TileOfLevel gives them.
using TilesetHeights = std::vector<std::vector<TileHeights>>;

// The tile's place among its level's tiles (TileOfLevel's index).
uint64_t TileIndexOnLevel(const TerrainLevel& level, TileId tile);

// The relief picture of the tile's grid as MakeTileMesh left it in work
// and probe (the grid's points in the map's CRS), a pixel a sample, in the
// colours of span; the samples off the map transparent. A PNG.
std::string TileReliefPng(const MapProbe& probe, const Map& map, const TileWork& work, const HeightSpan& span);

// The tile's glb: the mesh's vertices in the frame (y up, as glTF has it),
// their texture coordinates quantized, the picture (png, the file at
// picture_uri from the glb) unlit on top.
std::string TileGlb(const TileMesh& mesh, const std::string& png, const std::string& picture_uri,
                    const TilesetFrame& frame);

// A tile's share of the tileset: its picture, which the relief imagery
// shows too, its glb and its heights.
struct TilesetTile {
  std::string picture, glb;
  TileHeights heights;
};

// The tile's share, of its mesh and the grid MakeTileMesh left in work and
// probe. Throws std::bad_alloc when the picture cannot be made.
void MakeTilesetTile(const MapProbe& probe, const Map& map, const TileWork& work, const TileMesh& mesh,
                     const HeightSpan& span, const TilesetFrame& frame, TilesetTile& tile);

// tileset.json of the plan's levels from the top one, with the heights of
// its tiles.
std::string TilesetJson(const TerrainPlan& plan, const Placement& placement, const TilesetHeights& heights);

// The name of a tile's glb in the tileset's folder: level/x/y.glb.
std::string TilesetTileName(TileId tile);

// The relief imagery's tiles, the tileset's pictures that the Cesium page
// also drapes: the name of a tile's picture in imagery/, level/x/y.png.
std::string ImageryTileName(TileId tile);

#endif  // KOLM_WEB_TILESET_H_
