/*
 * Turns a height map into a terrain mesh, either from every sample or from a network that has
 * picked some of them, and gives the walk around its edge as vertex numbers. Both mesh makers
 * place samples through VertexOf, and both outlines order them through EdgePosition, so the two
 * kinds agree on position and direction. An outline holds bare indices: it fits only the mesh made
 * from the same map or network, before its vertices are renumbered. CropMap cuts out a part that
 * can be meshed alone.
 */
#include "exporter/map_mesh.h"

#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace {

constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();

// The vertex of sample i, placed in the whole map.
AscVertex VertexOf(const Map& map, const MapPlace& place, uint32_t i) {
  const int64_t c = i % static_cast<uint32_t>(map.width), r = i / static_cast<uint32_t>(map.width);
  const double cell = map.units.cell_size, row = RowSpacing(map.units);
  // Whole-map sample numbers are added as integers and rounded to float last, so tiles with the
  // same units get equal x and y on a shared edge: on 2 m cells, c = 10 of a tile at column 0 and
  // c = 0 of one at column 10 both give 20. u and v run over this map alone, and their divisors
  // need two samples each way.
  return {static_cast<float>(static_cast<double>(place.column + c) * cell),
          static_cast<float>(static_cast<double>(place.whole_height - 1 - place.row - r) * row),
          static_cast<float>(MetresAt(map, i)), static_cast<float>(static_cast<double>(c) / (map.width - 1)),
          // Held as Assimp holds it, counted from the bottom.
          static_cast<float>(1 - static_cast<double>(r) / (map.height - 1))};
}

// The place of the sample (c, r) on the walk once around the map's edges
// that starts at the south-west corner going east; kNone inside the map.
uint32_t EdgePosition(uint32_t w, uint32_t h, uint32_t c, uint32_t r) {
  // Each corner belongs to the side that starts there, so no place is given twice. On a 4 x 3 map
  // the south side takes 0 to 2, the east 3 and 4, the north 5 to 7 and the west 8 and 9.
  if (r == h - 1 && c < w - 1) return c;
  if (c == w - 1 && r > 0) return (w - 1) + (h - 1 - r);
  if (r == 0 && c > 0) return (w - 1) + (h - 1) + (w - 1 - c);
  if (c == 0 && r < h - 1) return 2 * (w - 1) + (h - 1) + r;
  return kNone;
}

// The full grid's triangles of which no corner is a hole, and the samples
// they use as the vertices, in the samples' order.
AscMesh MeshOfGridWithHoles(const Map& map, const MapPlace& place, AscMesh mesh) {
  const uint32_t w = static_cast<uint32_t>(map.width), h = static_cast<uint32_t>(map.height);
  std::vector<uint8_t> holes(size_t{w} * h);
  for (size_t i = 0; i < holes.size(); ++i) holes[i] = std::isnan(MetresAt(map, i));
  auto hole = [&holes](uint32_t i) { return holes[i] != 0; };
  // Each sample's vertex, once a triangle uses it.
  std::vector<uint32_t> vertex(size_t{w} * h, kNone);
  auto use = [&](uint32_t i) {
    if (vertex[i] == kNone) vertex[i] = 0;
  };
  // Counting and filling both go through here, so they see the same triangles. A hole at nw or se
  // costs the cell one triangle, one at sw or ne, the ends of the diagonal, both.
  auto corners_of = [&](uint32_t r, uint32_t c, auto&& take) {
    const uint32_t nw = r * w + c, ne = nw + 1, sw = nw + w, se = sw + 1;
    const bool h_nw = hole(nw), h_ne = hole(ne), h_sw = hole(sw), h_se = hole(se);
    if (!h_sw && !h_se && !h_ne) take(sw, se, ne);
    if (!h_sw && !h_ne && !h_nw) take(sw, ne, nw);
  };
  size_t faces = 0;
  for (uint32_t r = 0; r + 1 < h; ++r)
    for (uint32_t c = 0; c + 1 < w; ++c)
      corners_of(r, c, [&](uint32_t a, uint32_t b, uint32_t d) {
        use(a);
        use(b);
        use(d);
        ++faces;
      });
  uint32_t count = 0;
  // Numbers are given in sample order, the order in which the next loop appends the vertices, so
  // each number is its vertex's index.
  for (uint32_t& v : vertex)
    if (v != kNone) v = count++;
  mesh.vertices.reserve(count);
  for (uint32_t i = 0; i < vertex.size(); ++i)
    if (vertex[i] != kNone) mesh.vertices.push_back(VertexOf(map, place, i));
  mesh.faces.reserve(faces);
  for (uint32_t r = 0; r + 1 < h; ++r)
    for (uint32_t c = 0; c + 1 < w; ++c)
      corners_of(r, c, [&](uint32_t a, uint32_t b, uint32_t d) {
        mesh.faces.push_back({vertex[a], vertex[b], vertex[d]});
      });
  return mesh;
}

}  // namespace

AscMesh MeshOfNetwork(const Map& map, const MapPlace& place, const Tin& tin) {
  assert(map.width >= 2 && map.height >= 2 && tin.triangles.size() % 3 == 0);
  AscMesh mesh;
  mesh.name = "Terrain";
  mesh.mapped = true;
  mesh.vertices.resize(tin.vertices.size());
  // The network's order is kept, so its triangles' indices and NetworkOutline's hold for this mesh
  // unchanged.
  for (size_t v = 0; v < tin.vertices.size(); ++v) mesh.vertices[v] = VertexOf(map, place, tin.vertices[v]);
  mesh.faces.resize(tin.triangles.size() / 3);
  for (size_t f = 0; f < mesh.faces.size(); ++f)
    mesh.faces[f] = {tin.triangles[3 * f], tin.triangles[3 * f + 1], tin.triangles[3 * f + 2]};
  return mesh;
}

AscMesh MeshOfGrid(const Map& map, const MapPlace& place) {
  assert(map.width >= 2 && map.height >= 2);
  const uint32_t w = static_cast<uint32_t>(map.width), h = static_cast<uint32_t>(map.height);
  AscMesh mesh;
  mesh.name = "Terrain";
  mesh.mapped = true;
  // Past this point a sample's number is also its vertex's, which the faces below and
  // MapGridOutline rely on.
  if (HoldsHoles(map)) return MeshOfGridWithHoles(map, place, std::move(mesh));
  mesh.vertices.resize(size_t{w} * h);
  for (uint32_t i = 0; i < mesh.vertices.size(); ++i) mesh.vertices[i] = VertexOf(map, place, i);
  mesh.faces.resize(2 * size_t{w - 1} * (h - 1));
  size_t f = 0;
  for (uint32_t r = 0; r + 1 < h; ++r)
    for (uint32_t c = 0; c + 1 < w; ++c) {
      // Row r lies north of row r + 1: both run anticlockwise seen from above.
      const uint32_t nw = r * w + c, ne = nw + 1, sw = nw + w, se = sw + 1;
      mesh.faces[f++] = {sw, se, ne};
      mesh.faces[f++] = {sw, ne, nw};
    }
  return mesh;
}

std::vector<uint32_t> NetworkOutline(const Map& map, const Tin& tin) {
  assert(map.width >= 2 && map.height >= 2);
  const uint32_t w = static_cast<uint32_t>(map.width), h = static_cast<uint32_t>(map.height);
  // One slot per edge sample puts the vertices in walking order without a sort; slots of samples
  // the network left out stay kNone and are erased.
  std::vector<uint32_t> walk(2 * size_t{w - 1} + 2 * size_t{h - 1}, kNone);
  for (uint32_t v = 0; v < tin.vertices.size(); ++v) {
    const uint32_t place = EdgePosition(w, h, tin.vertices[v] % w, tin.vertices[v] / w);
    if (place != kNone) walk[place] = v;
  }
  std::erase(walk, kNone);
  return walk;
}

std::vector<uint32_t> MapGridOutline(const Map& map) {
  assert(map.width >= 2 && map.height >= 2);
  const uint32_t w = static_cast<uint32_t>(map.width), h = static_cast<uint32_t>(map.height);
  std::vector<uint32_t> walk(2 * size_t{w - 1} + 2 * size_t{h - 1});
  for (uint32_t r = 0; r < h; ++r)
    for (const uint32_t c : {0u, w - 1})
      walk[EdgePosition(w, h, c, r)] = r * w + c;
  // The corners were set with the side columns, so this starts at 1 and stops before w - 1;
  // together the loops fill every slot.
  for (uint32_t c = 1; c + 1 < w; ++c)
    for (const uint32_t r : {0u, h - 1}) walk[EdgePosition(w, h, c, r)] = r * w + c;
  return walk;
}

Map CropMap(const Map& map, int x, int y, int width, int height) {
  assert(x >= 0 && y >= 0 && width >= 1 && height >= 1 && x + width <= map.width && y + height <= map.height);
  Map crop;
  crop.width = width;
  crop.height = height;
  crop.depth = map.depth;
  crop.units = map.units;
  const size_t bytes = SampleBytes(map.depth);
  crop.samples.resize(static_cast<size_t>(width) * height * bytes);
  // Rows are copied singly because the two maps differ in row length: cutting 2 x 2 at (1, 1) from
  // a map 4 wide takes samples 5 and 6, then 9 and 10.
  for (int r = 0; r < height; ++r)
    std::memcpy(crop.samples.data() + static_cast<size_t>(r) * width * bytes,
                map.samples.data() + (static_cast<size_t>(y + r) * map.width + x) * bytes, width * bytes);
  return crop;
}
