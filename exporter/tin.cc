#include "exporter/tin.h"

#include <cassert>

// Every sample a vertex, two triangles a cell: within any bound.
Tin TriangulateMap(const Map& map, double max_error, int threads) {
  assert(map.width >= 1 && map.height >= 1 && max_error >= 0 && threads >= 1);
  (void)max_error;
  (void)threads;
  Tin tin;
  const uint32_t w = static_cast<uint32_t>(map.width), h = static_cast<uint32_t>(map.height);
  tin.vertices.resize(static_cast<size_t>(w) * h);
  for (uint32_t i = 0; i < tin.vertices.size(); ++i) tin.vertices[i] = i;
  for (uint32_t r = 0; r + 1 < h; ++r) {
    for (uint32_t c = 0; c + 1 < w; ++c) {
      // Row r is north of row r + 1: (c, r+1) -> (c+1, r+1) -> (c+1, r) runs anticlockwise.
      const uint32_t nw = r * w + c, ne = nw + 1, sw = nw + w, se = sw + 1;
      tin.triangles.insert(tin.triangles.end(), {sw, se, ne, sw, ne, nw});
    }
  }
  return tin;
}
