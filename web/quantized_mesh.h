// quantized-mesh-1.0: a terrain tile's bytes (its header, the vertices'
// positions and heights zig-zag and delta encoded, the triangles by their
// high-water mark, the vertices on each side, and the extensions: the
// vertices' normals, octahedron encoded, and the availability metadata),
// and the layer.json that describes the tiles.
#ifndef KOLM_WEB_QUANTIZED_MESH_H_
#define KOLM_WEB_QUANTIZED_MESH_H_

#include <string>

#include "web/terrain_mesh.h"
#include "web/terrain_plan.h"

// Levels between two tiles that carry the availability of the levels below
// them (the metadata extension), from level 0.
constexpr int kMetadataLevels = 10;

// The tile's bytes: its heights between the header's lowest and highest,
// 32767 of the plan's steps apart, so that every tile gives a vertex that
// it shares the same height. The metadata extension for the tiles at every
// kMetadataLevels levels.
std::string QuantizedMeshBytes(const TileMesh& mesh, const TerrainPlan& plan);

// The metadata extension's availability of a tile: the tiles of the next
// kMetadataLevels levels below it that the plan writes, as JSON.
std::string TileAvailability(const TerrainPlan& plan, TileId tile);

// The layer.json of the plan's tiles.
std::string LayerJson(const TerrainPlan& plan, const Placement& placement);

// The name of a tile's file in the terrain's folder: level/x/y.terrain.
std::string TerrainTileName(TileId tile);

// The octahedral encoding of a unit vector in two bytes, as quantized-mesh
// takes it.
void OctEncode(double x, double y, double z, uint8_t& u, uint8_t& v);

#endif  // KOLM_WEB_QUANTIZED_MESH_H_
