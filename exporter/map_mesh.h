// A map's surface as kolmexport's scene: one mesh in metres, north up (x
// east, y north, z the height), the samples of a network (TriangulateMap)
// or of the full grid as its vertices, the picture of the map laid on from
// above. A tile's mesh lies where it lies in the whole map's, so that tiles
// meshed apart fit together.
#ifndef KOLM_EXPORTER_MAP_MESH_H_
#define KOLM_EXPORTER_MAP_MESH_H_

#include <cstdint>
#include <vector>

#include "exporter/asc_reader.h"
#include "exporter/tin.h"
#include "maps/map_reader.h"

// Where a map lies in the whole one: the whole map's sample (column, row)
// of its top-left sample, and the whole map's height in samples.
struct MapPlace {
  int64_t column = 0, row = 0;
  int64_t whole_height = 0;
};

// The mesh of the network's vertices and triangles. Sample (c, r) of the
// map is the vertex ((column + c) * cell_size, (whole_height - 1 - row - r)
// * RowSpacing, its metres), with u = c / (width - 1) and v = r / (height -
// 1) counted from the picture's top row. The map is at least 2 x 2.
AscMesh MeshOfNetwork(const Map& map, const MapPlace& place, const Tin& tin);

// The same of every sample, two triangles a cell; of a map with holes only
// the triangles none of whose corners is one, and only the samples they use.
AscMesh MeshOfGrid(const Map& map, const MapPlace& place);

// The vertices on the map's edges, once around anticlockwise seen from
// above, as BuildSolid takes the outline: of the network's mesh, and of the
// full grid's, of a map without holes.
std::vector<uint32_t> NetworkOutline(const Map& map, const Tin& tin);
std::vector<uint32_t> MapGridOutline(const Map& map);

// The samples (x, y, width, height) of a map, a map of their own.
Map CropMap(const Map& map, int x, int y, int width, int height);

#endif  // KOLM_EXPORTER_MAP_MESH_H_
