// The grid operations on grids made from any bytes: the first ones choose
// the size, the spacing, the bound and a face to spoil; the rest are the
// heights. A grid must be found unless a face was spoilt; whatever is found
// must simplify within its bound and close into a solid whose edges each
// have a face on both sides.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <utility>

#include "exporter/mesh_ops.h"

namespace {

uint8_t Take(const uint8_t*& data, size_t& size) {
  if (size == 0) return 0;
  --size;
  return *data++;
}

void CheckClosed(const AscMesh& mesh) {
  std::map<std::pair<uint32_t, uint32_t>, int> edges;
  for (const AscFace& f : mesh.faces)
    for (const auto& e : {std::pair{f.a, f.b}, std::pair{f.b, f.c}, std::pair{f.c, f.a}}) ++edges[e];
  for (const auto& [edge, count] : edges) {
    const auto back = edges.find({edge.second, edge.first});
    if (count != 1 || back == edges.end() || back->second != 1) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint32_t nx = Take(data, size) % 40 + 2, ny = Take(data, size) % 30 + 2;
  const float step_x = Take(data, size) % 8 + 1, step_y = Take(data, size) % 8 + 1;
  const float bound = Take(data, size) / 16.0f;
  const uint8_t spoil = Take(data, size);
  AscScene scene;
  AscMesh& mesh = scene.meshes.emplace_back(AscMesh{"Surface01", {}, {}, false});
  for (uint32_t r = 0; r < ny; ++r)
    for (uint32_t c = 0; c < nx; ++c) mesh.vertices.push_back({c * step_x, r * step_y, float(Take(data, size)), 0, 0});
  for (uint32_t r = 0; r + 1 < ny; ++r)
    for (uint32_t c = 0; c + 1 < nx; ++c) {
      const uint32_t v = r * nx + c;
      mesh.faces.push_back({v, v + 1, v + nx});
      mesh.faces.push_back({v + nx + 1, v + nx, v + 1});
    }
  if (spoil < 64) mesh.faces[spoil % mesh.faces.size()].c = spoil % mesh.vertices.size();
  FillTextureCoordinates(scene);
  HeightGrid grid;
  const bool found = FindHeightGrid(scene, grid);
  if (!found) {
    if (spoil >= 64) std::abort();
    return 0;
  }
  const AscMesh original = mesh;
  std::vector<uint32_t> outline = GridOutline(grid);
  if (outline.size() != 2 * (nx + ny) - 4) std::abort();
  SimplifyGrid(mesh, grid, bound, outline);
  // The simplified faces over the original vertices, found by position.
  std::vector<AscFace> faces = mesh.faces;
  for (AscFace& f : faces)
    for (uint32_t* v : {&f.a, &f.b, &f.c}) {
      const AscVertex& p = mesh.vertices[*v];
      *v = grid.at[uint32_t(std::lround(p.x / step_x)) + uint32_t(std::lround(p.y / step_y)) * nx];
    }
  if (!(MaxVerticalError(original, grid, faces) <= bound)) std::abort();
  for (const Vector3& n : VertexNormals(mesh))
    if (!(std::abs(n.x * n.x + n.y * n.y + n.z * n.z - 1) < 1e-4f)) std::abort();
  BuildSolid(mesh, outline, bound + 1);
  CheckClosed(mesh);
  return 0;
}
