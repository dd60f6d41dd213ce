// A triangulated irregular network of a map: a subset of its samples as
// vertices and triangles over them that cover the map's rectangle once seen
// from above, within a vertical error of the map at every sample.
#ifndef KOLM_EXPORTER_TIN_H_
#define KOLM_EXPORTER_TIN_H_

#include <cstdint>
#include <vector>

#include "maps/map_reader.h"

struct Tin {
  // The sample of each vertex, row * width + column, row 0 the north edge.
  std::vector<uint32_t> vertices;
  // Three indices into vertices a triangle, anticlockwise seen from above
  // with x east and y north.
  std::vector<uint32_t> triangles;
};

// A network whose vertical distance to every sample of the map, in metres
// (MetresAt), is at most max_error (>= 0). The vertices on each edge of the
// map are chosen from that edge's samples alone, so that maps that share an
// edge (neighbouring tiles) share its vertices exactly. The same for any
// number of threads.
Tin TriangulateMap(const Map& map, double max_error, int threads);

#endif  // KOLM_EXPORTER_TIN_H_
