// A triangulated irregular network of a map: a subset of its samples as
// vertices and triangles over them that cover the map's rectangle once seen
// from above, within a vertical error of the map at every sample.
#ifndef KOLM_EXPORTER_TIN_H_
#define KOLM_EXPORTER_TIN_H_

#include <cstdint>
#include <vector>

#include "exporter/tin_refine.h"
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
// number of threads. The vertical distance does not depend on the spacing
// of the samples; the triangles' shape does, and is chosen in metres.
//
// Of a map with holes, no triangle has a hole as a corner or holds one;
// every other sample that a triangle of the full grid without holes holds
// is a vertex or lies in a triangle, but some that holes hem in on two
// opposite sides, and some along the map's edges beside a hole. Inside the
// map, the blocks' sides then take every sample.
Tin TriangulateMap(const Map& map, double max_error, int threads);

// The map is cut into blocks of about this many cells a side, each
// triangulated on its own thread from its four sides' vertices, which each
// side chooses from its own samples alone (ChooseLineVertices, within half
// the bound, which leaves the triangles along it room); the blocks
// along an edge of the map depend only on its length. TriangulateMap is
// TriangulateMapInBlocks with this size; the tests take smaller ones.
constexpr int kTinBlockCells = 512;

// Maps of at least 2 x 2 samples, blocks of 1 to 4096 cells a side. The
// vertices in rising sample order, the triangles block by block, the
// blocks row by row from the north-west. Throws std::bad_alloc when memory
// runs out.
Tin TriangulateMapInBlocks(const Map& map, double max_error, int threads, int block_cells);

// What a caller that triangulates map after map on its own thread keeps
// from one to the next, so that once grown it allocates nothing.
struct TinWork {
  RefineWork refine;
  RefineRect rect;
  std::vector<uint32_t> made;
  std::vector<uint64_t> used;
  std::vector<uint32_t> before;
};

// TriangulateMapInBlocks on the calling thread, into tin: the same network.
void TriangulateMapInBlocks(const Map& map, double max_error, int block_cells, TinWork& work, Tin& tin);

#endif  // KOLM_EXPORTER_TIN_H_
