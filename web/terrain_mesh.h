// The mesh of one terrain tile: the network of the tile's grid of the
// level's samples within the level's bound, its heights in the plan's
// steps and a normal at each vertex, ready for quantized-mesh or any other
// encoding of the same tile.
#ifndef KOLM_WEB_TERRAIN_MESH_H_
#define KOLM_WEB_TERRAIN_MESH_H_

#include <cstdint>
#include <vector>

#include "exporter/tin.h"
#include "maps/map_reader.h"
#include "web/placement.h"
#include "web/terrain_plan.h"

struct TileMesh {
  TileId tile;
  // A vertex a sample of the tile's grid: its column (west 0) and row
  // (north 0), 0 .. kTileCells, and its height in metres, a whole number of
  // the plan's height steps. The vertices in the order the triangles first
  // use them.
  std::vector<uint16_t> columns, rows;
  std::vector<double> heights;
  // Three vertices a triangle, anticlockwise seen from above.
  std::vector<uint32_t> triangles;
  // The unit normal of each vertex on the globe (earth-centred, earth-fixed),
  // x, y, z, from the level's samples round it, so that tiles that share a
  // vertex give it the same normal.
  std::vector<float> normals;
  double lowest = 0, highest = 0;  // of the tile's heights
  // The bound the network was made within before its heights were stepped:
  // the level's bound less half a step.
  double network_error = 0;
};

// What a worker keeps from tile to tile.
struct TileWork {
  LatticeAxis lon, lat;           // the grid and a sample round it
  std::vector<double> heights;
  Map grid;
  TinWork tin_work;
  Tin tin;
  std::vector<uint32_t> order;
};

// The mesh of the tile within max_error metres of the level's samples at
// every sample of its grid, as decoded (its heights stepped), in blocks of
// CurvatureBlockCells; the vertices on each side of the tile are chosen
// from that side's samples alone, so neighbours share them. Throws std::bad_alloc when memory runs out.
void MakeTileMesh(MapProbe& probe, const Map& map, const TerrainPlan& plan, TileId tile, double max_error,
                  TileWork& work, TileMesh& mesh);

// A viewer draws a tile's triangles as flat faces between their vertices on
// the globe, below its curved surface: the cells a side of the blocks whose
// corners a tile's network takes as vertices at least, so that no face of a
// level with that bound sags more than the bound (kTileCells: one block, no
// vertex more). The same for every tile of a level, so neighbours still
// share their sides.
int CurvatureBlockCells(int level, double max_error);

// The heights of the level's samples of the tile's grid, row by row from
// the north, (kTileSamples + 2)^2 with one sample round the grid.
void TileGridHeights(MapProbe& probe, const Map& map, TileId tile, TileWork& work);

// A point on WGS 84, earth-centred and earth-fixed, in metres.
struct EarthPoint {
  double x, y, z;
};
EarthPoint EarthPointOf(LonLat place, double height);

// The longitude and latitude of a mesh's vertex.
LonLat VertexLonLat(const TileMesh& mesh, size_t vertex);

#endif  // KOLM_WEB_TERRAIN_MESH_H_
