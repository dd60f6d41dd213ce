#include "exporter/mesh_ops.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cmath>
#include <limits>

#include <meshoptimizer.h>

#include "kit/plane.h"

namespace {

constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();

// Twice the area of the face seen from above; positive when it winds
// anticlockwise, that is, faces up.
double UpwardArea(const AscVertex& a, const AscVertex& b, const AscVertex& c) {
  return (double(b.x) - a.x) * (double(c.y) - a.y) - (double(c.x) - a.x) * (double(b.y) - a.y);
}

void FaceUp(AscMesh& mesh) {
  for (AscFace& f : mesh.faces)
    if (UpwardArea(mesh.vertices[f.a], mesh.vertices[f.b], mesh.vertices[f.c]) < 0) std::swap(f.b, f.c);
}

std::vector<float> DistinctValues(const AscMesh& mesh, float AscVertex::*axis) {
  std::vector<float> values;
  values.reserve(mesh.vertices.size());
  for (const AscVertex& v : mesh.vertices) values.push_back(v.*axis);
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  return values;
}

uint32_t PlaceOf(const std::vector<float>& values, float value) {
  return static_cast<uint32_t>(std::lower_bound(values.begin(), values.end(), value) - values.begin());
}

// The columns and rows of the grid that a face's corners span.
struct GridBox {
  uint32_t c0, r0, c1, r1;
};

GridBox BoxOf(const HeightGrid& grid, const AscFace& f) {
  return {std::min({grid.column_of[f.a], grid.column_of[f.b], grid.column_of[f.c]}),
          std::min({grid.row_of[f.a], grid.row_of[f.b], grid.row_of[f.c]}),
          std::max({grid.column_of[f.a], grid.column_of[f.b], grid.column_of[f.c]}),
          std::max({grid.row_of[f.a], grid.row_of[f.b], grid.row_of[f.c]})};
}

// The grid points under faces seen from above, with their vertical
// distance from the faces, each point once.
struct Coverage {
  std::vector<uint32_t> points;  // grid vertices
  double area = 0;               // twice the faces' area seen from above
  double worst = 0;
  bool folded = false;           // a face facing down or standing on edge
};

// stamp has a slot per vertex, none of them equal to mark.
Coverage Cover(const AscMesh& mesh, const HeightGrid& grid, const std::vector<AscFace>& faces,
               std::vector<uint32_t>& stamp, uint32_t mark) {
  // Points on a shared edge count as under both faces.
  constexpr double kOnEdge = 1e-7;
  Coverage coverage;
  for (const AscFace& f : faces) {
    const AscVertex& a = mesh.vertices[f.a];
    const AscVertex& b = mesh.vertices[f.b];
    const AscVertex& c = mesh.vertices[f.c];
    const double area = UpwardArea(a, b, c);
    if (!(area > 0)) {
      coverage.folded = true;
      return coverage;
    }
    coverage.area += area;
    const GridBox box = BoxOf(grid, f);
    for (uint32_t r = box.r0; r <= box.r1; ++r) {
      for (uint32_t col = box.c0; col <= box.c1; ++col) {
        const uint32_t at = grid.at[col + r * grid.columns];
        const AscVertex& p = mesh.vertices[at];
        const double wa = UpwardArea(p, b, c) / area;
        const double wb = UpwardArea(a, p, c) / area;
        const double wc = 1 - wa - wb;
        if (wa < -kOnEdge || wb < -kOnEdge || wc < -kOnEdge) continue;
        coverage.worst = std::max(coverage.worst, std::abs(wa * a.z + wb * b.z + wc * c.z - p.z));
        if (stamp[at] != mark) coverage.points.push_back(at);
        stamp[at] = mark;
      }
    }
  }
  return coverage;
}

// The greatest vertical distance of the given points from faces that must
// cover exactly their area and all of them; infinity when they do not.
float ErrorOver(const AscMesh& mesh, const HeightGrid& grid, const std::vector<AscFace>& faces,
                const std::vector<uint32_t>& points, double area, std::vector<uint32_t>& stamp, uint32_t& mark) {
  constexpr float kNoBound = std::numeric_limits<float>::infinity();
  const Coverage coverage = Cover(mesh, grid, faces, stamp, ++mark);
  if (coverage.folded || std::abs(coverage.area - area) > 1e-9 * area) return kNoBound;
  for (const uint32_t v : points)
    if (stamp[v] != mark) return kNoBound;
  return static_cast<float>(coverage.worst);
}

// The simplifier leaves slivers without area seen from above where three
// kept points lie in a line, as along a side: each goes, and the face on the
// far side of its long edge is split at its middle point instead. False when
// one cannot be mended.
bool MendSlivers(const AscMesh& mesh, std::vector<AscFace>& faces) {
  for (size_t rounds = 0; rounds <= faces.size(); ++rounds) {
    const auto flat = [&mesh](const AscFace& f) {
      return UpwardArea(mesh.vertices[f.a], mesh.vertices[f.b], mesh.vertices[f.c]) == 0;
    };
    size_t sliver = 0;
    while (sliver < faces.size() && !flat(faces[sliver])) ++sliver;
    if (sliver == faces.size()) return true;
    // Turned so that m, between a and c, comes second.
    AscFace f = faces[sliver];
    const auto between = [&](uint32_t p, uint32_t q, uint32_t r) {
      const AscVertex &vp = mesh.vertices[p], &vq = mesh.vertices[q], &vr = mesh.vertices[r];
      return (double(vq.x) - vp.x) * (double(vq.x) - vr.x) + (double(vq.y) - vp.y) * (double(vq.y) - vr.y) < 0;
    };
    if (between(f.b, f.c, f.a)) f = {f.b, f.c, f.a};
    else if (between(f.c, f.a, f.b)) f = {f.c, f.a, f.b};
    if (!between(f.a, f.b, f.c)) return false;
    const uint32_t a = f.a, m = f.b, c = f.c;
    size_t far = 0;
    uint32_t x = 0;
    for (; far < faces.size(); ++far) {
      const AscFace& g = faces[far];
      if (g.a == a && g.b == c) x = g.c;
      else if (g.b == a && g.c == c) x = g.a;
      else if (g.c == a && g.a == c) x = g.b;
      else continue;
      break;
    }
    if (far == faces.size()) return false;
    faces[far] = {a, m, x};
    faces[sliver] = {m, c, x};
  }
  return false;
}

// Drops the vertices that no face uses, from the outline too, and renumbers
// the faces and the outline.
void DropUnusedVertices(AscMesh& mesh, std::vector<uint32_t>& outline) {
  std::vector<uint32_t> renumbered(mesh.vertices.size(), kNone);
  for (const AscFace& f : mesh.faces) renumbered[f.a] = renumbered[f.b] = renumbered[f.c] = 0;
  uint32_t next = 0;
  for (size_t v = 0; v < mesh.vertices.size(); ++v) {
    if (renumbered[v] == kNone) continue;
    renumbered[v] = next;
    mesh.vertices[next++] = mesh.vertices[v];
  }
  mesh.vertices.resize(next);
  for (AscFace& f : mesh.faces) f = {renumbered[f.a], renumbered[f.b], renumbered[f.c]};
  std::erase_if(outline, [&](uint32_t& v) { return (v = renumbered[v]) == kNone; });
}

// The simplifier lets a few faces fold over somewhere, and bounds the
// distance from the faces' planes, which on a slope is less than the
// vertical one. So the surface goes in tiles whose outlines stay as they
// are, and each tile's result is measured before it replaces the tile.
// The passes shift and grow the tiles so that their outlines are
// simplified too.
struct TilePass {
  uint32_t cells, shift;
};
constexpr TilePass kPasses[] = {{16, 0}, {16, 8}, {32, 0}, {32, 16}, {64, 8}};

// Heights squashed, so that the distance from a plane the simplifier
// bounds is close to the vertical one, and a face folding over seen from
// above turns over for it too.
constexpr float kSquash = 1.0f / 64;

// What the tiles of one simplification reuse, one after the other.
struct TileWork {
  std::vector<uint32_t> stamp, local_of;  // a slot per vertex of the mesh
  uint32_t mark = 0;
  std::vector<AscFace> faces;             // the tile's
  std::vector<AscFace> candidate;         // a simplification of them
  std::vector<float> positions;           // the tile's vertices, squashed
  std::vector<uint32_t> global_of;        // the mesh's number of each
  std::vector<unsigned> indices, simplified;
};

// The simplifier's scale of the squashed mesh, in height units.
float SquashedExtent(const AscMesh& mesh) {
  std::vector<float> squashed;
  squashed.reserve(3 * mesh.vertices.size());
  for (const AscVertex& v : mesh.vertices) squashed.insert(squashed.end(), {v.x, v.y, v.z * kSquash});
  return meshopt_simplifyScale(squashed.data(), mesh.vertices.size(), 3 * sizeof(float)) / kSquash;
}

// Each face's tile and number, in the order of the tiles; a face across
// tiles goes to kept instead and stays as it is.
std::vector<std::pair<uint64_t, uint32_t>> SortIntoTiles(const AscMesh& mesh, const HeightGrid& grid,
                                                         const TilePass& pass, std::vector<AscFace>& kept) {
  const auto tile_of = [&pass](uint32_t column, uint32_t row) {
    return uint64_t((column + pass.shift) / pass.cells) << 32 | ((row + pass.shift) / pass.cells);
  };
  std::vector<std::pair<uint64_t, uint32_t>> tiled;
  for (uint32_t i = 0; i < mesh.faces.size(); ++i) {
    const GridBox box = BoxOf(grid, mesh.faces[i]);
    const uint64_t low = tile_of(box.c0, box.r0);
    if (low == tile_of(box.c1, box.r1)) tiled.emplace_back(low, i);
    else kept.push_back(mesh.faces[i]);
  }
  std::sort(tiled.begin(), tiled.end());
  return tiled;
}

// The tile on its own for the simplifier, its vertices numbered from 0.
void NumberTileVertices(const AscMesh& mesh, TileWork& work) {
  work.positions.clear();
  work.global_of.clear();
  work.indices.clear();
  for (const AscFace& f : work.faces)
    for (const uint32_t v : {f.a, f.b, f.c}) {
      if (work.local_of[v] == kNone) {
        work.local_of[v] = static_cast<uint32_t>(work.global_of.size());
        work.global_of.push_back(v);
        const AscVertex& p = mesh.vertices[v];
        work.positions.insert(work.positions.end(), {p.x, p.y, p.z * kSquash});
      }
      work.indices.push_back(work.local_of[v]);
    }
  for (const uint32_t v : work.global_of) work.local_of[v] = kNone;
}

// Whether the simplifier's result under that bound, mended, covers what
// the tile covered within max_error; it then takes the tile's place.
bool FitsWithin(const AscMesh& mesh, const HeightGrid& grid, const Coverage& before, float relative_error,
                float max_error, TileWork& work) {
  const size_t count = meshopt_simplify(work.simplified.data(), work.indices.data(), work.indices.size(),
                                        work.positions.data(), work.global_of.size(), 3 * sizeof(float), 0,
                                        relative_error, meshopt_SimplifyLockBorder, nullptr);
  if (count >= work.indices.size()) return false;
  std::vector<AscFace>& faces = work.candidate;
  faces.resize(count / 3);
  for (size_t i = 0; i < faces.size(); ++i)
    faces[i] = {work.global_of[work.simplified[3 * i]], work.global_of[work.simplified[3 * i + 1]],
                work.global_of[work.simplified[3 * i + 2]]};
  if (!MendSlivers(mesh, faces) ||
      !(ErrorOver(mesh, grid, faces, before.points, before.area, work.stamp, work.mark) <= max_error))
    return false;
  std::swap(work.faces, work.candidate);
  return true;
}

// The measured error grows with the simplifier's bound, but a fold may
// come at any: the bounds are tried from four times the given error down,
// in steps of a quarter octave, and the first that fits is kept.
void SimplifyTile(const AscMesh& mesh, const HeightGrid& grid, float max_error, float extent, TileWork& work) {
  NumberTileVertices(mesh, work);
  const Coverage before = Cover(mesh, grid, work.faces, work.stamp, ++work.mark);
  work.simplified.resize(work.indices.size());
  bool fitted = false;
  if (max_error > 0 && extent > 0)
    for (int step = 0; step < 32 && !fitted; ++step)
      fitted = FitsWithin(mesh, grid, before, 4 * max_error / extent * std::exp2(-step / 4.0f), max_error, work);
  if (!fitted) FitsWithin(mesh, grid, before, 0, max_error, work);
}

// The cross product of two edges, worked out in floats as the readers of
// every format work it out.
std::array<float, 3> FloatCross(const Vector3& a, const Vector3& b, const Vector3& c) {
  const float e1[3] = {b.x - a.x, b.y - a.y, b.z - a.z};
  const float e2[3] = {c.x - a.x, c.y - a.y, c.z - a.z};
  return {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
}

float SquaredLength(const std::array<float, 3>& n) { return n[0] * n[0] + n[1] * n[1] + n[2] * n[2]; }

// A normal float: a larger squared length overflows a reader's normal, a
// subnormal one leaves it short of unit length.
bool MakesAUnit(float squared) {
  return squared >= std::numeric_limits<float>::min() && squared <= std::numeric_limits<float>::max();
}

}  // namespace

void FillTextureCoordinates(AscScene& scene) {
  for (AscMesh& mesh : scene.meshes) {
    if (mesh.mapped) continue;
    for (AscVertex& v : mesh.vertices) {
      v.u = (v.x + 0.5f) / kMapWidth;
      v.v = 1 - (v.y + 0.5f) / kMapHeight;
    }
    mesh.mapped = true;
  }
}

Vector3 PositionOf(const AscVertex& v) { return {v.x, v.y, v.z}; }

Vector3 FaceNormal(const Vector3& a, const Vector3& b, const Vector3& c) {
  const std::array<float, 3> n = FloatCross(a, b, c);
  const float squared = SquaredLength(n);
  if (!MakesAUnit(squared)) return {0, 0, 0};
  const float length = std::sqrt(squared);
  return {n[0] / length, n[1] / length, n[2] / length};
}

std::vector<Vector3> VertexNormals(const AscMesh& mesh) {
  std::vector<double> sums(3 * mesh.vertices.size(), 0.0);
  for (const AscFace& f : mesh.faces) {
    const AscVertex& a = mesh.vertices[f.a];
    const AscVertex& b = mesh.vertices[f.b];
    const AscVertex& c = mesh.vertices[f.c];
    const double e1[3] = {double(b.x) - a.x, double(b.y) - a.y, double(b.z) - a.z};
    const double e2[3] = {double(c.x) - a.x, double(c.y) - a.y, double(c.z) - a.z};
    // The cross product's length is twice the face's area: the weight.
    const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    for (const uint32_t v : {f.a, f.b, f.c})
      for (int k = 0; k < 3; ++k) sums[3 * v + k] += n[k];
  }
  std::vector<Vector3> normals(mesh.vertices.size(), Vector3{0, 0, 1});
  for (size_t v = 0; v < normals.size(); ++v) {
    const double* s = &sums[3 * v];
    const double length = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
    if (length > 0 && std::isfinite(length))
      normals[v] = {float(s[0] / length), float(s[1] / length), float(s[2] / length)};
  }
  return normals;
}

bool FindFlatFaces(const AscScene& scene, std::vector<size_t>& flat) {
  flat.clear();
  size_t number = 0;
  for (const AscMesh& mesh : scene.meshes)
    for (const AscFace& f : mesh.faces) {
      const std::array<float, 3> n =
          FloatCross(PositionOf(mesh.vertices[f.a]), PositionOf(mesh.vertices[f.b]), PositionOf(mesh.vertices[f.c]));
      if (n[0] == 0 && n[1] == 0 && n[2] == 0) flat.push_back(number);
      else if (!MakesAUnit(SquaredLength(n))) return false;
      ++number;
    }
  return true;
}

bool FindHeightGrid(const AscScene& scene, HeightGrid& grid) {
  grid = HeightGrid{};
  uint32_t found = kNone;
  for (uint32_t i = 0; i < scene.meshes.size(); ++i) {
    if (scene.meshes[i].faces.empty()) continue;
    if (found != kNone) return false;
    found = i;
  }
  if (found == kNone) return false;
  const AscMesh& mesh = scene.meshes[found];
  const std::vector<float> xs = DistinctValues(mesh, &AscVertex::x);
  const std::vector<float> ys = DistinctValues(mesh, &AscVertex::y);
  if (xs.size() < 2 || ys.size() < 2 || uint64_t(xs.size()) * ys.size() != mesh.vertices.size()) return false;
  grid.mesh = found;
  grid.columns = static_cast<uint32_t>(xs.size());
  grid.rows = static_cast<uint32_t>(ys.size());
  grid.at.assign(mesh.vertices.size(), kNone);
  grid.column_of.resize(mesh.vertices.size());
  grid.row_of.resize(mesh.vertices.size());
  for (uint32_t v = 0; v < mesh.vertices.size(); ++v) {
    const uint32_t c = PlaceOf(xs, mesh.vertices[v].x);
    const uint32_t r = PlaceOf(ys, mesh.vertices[v].y);
    uint32_t& slot = grid.at[c + r * grid.columns];
    if (slot != kNone) return false;
    slot = v;
    grid.column_of[v] = c;
    grid.row_of[v] = r;
  }
  const uint64_t cells = uint64_t(grid.columns - 1) * (grid.rows - 1);
  if (mesh.faces.size() != 2 * cells) return false;
  // Per cell: its faces so far and the corner the first one leaves out,
  // numbered 0 to 3 as (column step) + 2 * (row step).
  std::vector<uint8_t> count(cells, 0), left_out(cells, 0);
  for (const AscFace& f : mesh.faces) {
    if (f.a == f.b || f.b == f.c || f.a == f.c) return false;
    const GridBox box = BoxOf(grid, f);
    if (box.c1 - box.c0 != 1 || box.r1 - box.r0 != 1) return false;
    uint8_t used = 0;
    for (const uint32_t v : {f.a, f.b, f.c})
      used |= uint8_t(1u << ((grid.column_of[v] - box.c0) + 2 * (grid.row_of[v] - box.r0)));
    const uint8_t missing = static_cast<uint8_t>(std::countr_zero(static_cast<unsigned>(~used & 15u)));
    const uint64_t cell = box.c0 + uint64_t(box.r0) * (grid.columns - 1);
    // The two faces of a cell cover it only when they leave out opposite
    // corners, 0 and 3 or 1 and 2.
    if (count[cell] == 1 && (left_out[cell] ^ missing) != 3) return false;
    if (count[cell] == 2) return false;
    left_out[cell] = missing;
    ++count[cell];
  }
  return true;
}

std::vector<uint32_t> GridOutline(const HeightGrid& grid) {
  assert(grid.columns >= 2 && grid.rows >= 2 && grid.at.size() == size_t{grid.columns} * grid.rows);
  std::vector<uint32_t> outline;
  const uint32_t last_c = grid.columns - 1, last_r = grid.rows - 1;
  for (uint32_t c = 0; c < last_c; ++c) outline.push_back(grid.at[c]);
  for (uint32_t r = 0; r < last_r; ++r) outline.push_back(grid.at[last_c + r * grid.columns]);
  for (uint32_t c = last_c; c > 0; --c) outline.push_back(grid.at[c + last_r * grid.columns]);
  for (uint32_t r = last_r; r > 0; --r) outline.push_back(grid.at[r * grid.columns]);
  return outline;
}

float MaxVerticalError(const AscMesh& mesh, const HeightGrid& grid, const std::vector<AscFace>& faces) {
  assert(grid.columns >= 2 && grid.rows >= 2 && grid.at.size() == size_t{grid.columns} * grid.rows);
  assert(grid.column_of.size() == mesh.vertices.size() && grid.row_of.size() == mesh.vertices.size());
  const AscVertex& first = mesh.vertices[grid.at.front()];
  const AscVertex& last = mesh.vertices[grid.at.back()];
  const double rectangle = 2 * (double(last.x) - first.x) * (double(last.y) - first.y);
  std::vector<uint32_t> stamp(mesh.vertices.size(), 0);
  uint32_t mark = 0;
  return ErrorOver(mesh, grid, faces, grid.at, rectangle, stamp, mark);
}

void SimplifyGrid(AscMesh& mesh, const HeightGrid& grid, float max_error, std::vector<uint32_t>& outline) {
  assert(grid.columns >= 2 && grid.rows >= 2 && grid.at.size() == size_t{grid.columns} * grid.rows);
  assert(max_error >= 0 && grid.column_of.size() == mesh.vertices.size() && grid.row_of.size() == mesh.vertices.size());
  assert(std::ranges::all_of(outline, [&](uint32_t i) { return i < mesh.vertices.size(); }));
  FaceUp(mesh);
  const float extent = SquashedExtent(mesh);
  TileWork work;
  work.stamp.assign(mesh.vertices.size(), 0);
  work.local_of.assign(mesh.vertices.size(), kNone);
  for (const TilePass& pass : kPasses) {
    if (max_error <= 0 && pass.cells != kPasses[0].cells) break;
    std::vector<AscFace> kept;
    const std::vector<std::pair<uint64_t, uint32_t>> tiled = SortIntoTiles(mesh, grid, pass, kept);
    for (size_t start = 0, end; start < tiled.size(); start = end) {
      work.faces.clear();
      for (end = start; end < tiled.size() && tiled[end].first == tiled[start].first; ++end)
        work.faces.push_back(mesh.faces[tiled[end].second]);
      SimplifyTile(mesh, grid, max_error, extent, work);
      kept.insert(kept.end(), work.faces.begin(), work.faces.end());
    }
    mesh.faces = std::move(kept);
  }
  DropUnusedVertices(mesh, outline);
}

void BuildSolid(AscMesh& mesh, const std::vector<uint32_t>& outline, float depth) {
  assert(outline.size() >= 3 && depth > 0);
  assert(std::ranges::all_of(outline, [&](uint32_t i) { return i < mesh.vertices.size(); }));
  FaceUp(mesh);
  float lowest = std::numeric_limits<float>::infinity();
  for (const AscVertex& v : mesh.vertices) lowest = std::min(lowest, v.z);
  const float bottom = lowest - depth;
  const uint32_t first = static_cast<uint32_t>(mesh.vertices.size());
  const uint32_t n = static_cast<uint32_t>(outline.size());
  float x0 = std::numeric_limits<float>::infinity(), x1 = -x0, y0 = x0, y1 = -x0;
  double u = 0, v = 0;
  for (const uint32_t i : outline) {
    AscVertex below = mesh.vertices[i];
    x0 = std::min(x0, below.x);
    x1 = std::max(x1, below.x);
    y0 = std::min(y0, below.y);
    y1 = std::max(y1, below.y);
    u += below.u;
    v += below.v;
    below.z = bottom;
    mesh.vertices.push_back(below);
  }
  // The bottom is a fan around its centre, which lies inside the outline's
  // rectangle and so on no line of the outline: no face without area.
  const uint32_t centre = first + n;
  mesh.vertices.push_back({x0 / 2 + x1 / 2, y0 / 2 + y1 / 2, bottom, float(u / n), float(v / n)});
  mesh.faces.reserve(mesh.faces.size() + 3 * n);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t a = outline[i], b = outline[(i + 1) % n];
    const uint32_t a_below = first + i, b_below = first + (i + 1) % n;
    mesh.faces.push_back({b, a, a_below});
    mesh.faces.push_back({b, a_below, b_below});
    mesh.faces.push_back({centre, b_below, a_below});
  }
}

void ScaleScene(AscScene& scene, const float (&scale)[3]) {
  assert(scale[0] != 0 && scale[1] != 0 && scale[2] != 0);
  const bool mirrored = ((scale[0] < 0) != (scale[1] < 0)) != (scale[2] < 0);
  for (AscMesh& mesh : scene.meshes) {
    for (AscVertex& v : mesh.vertices) {
      v.x *= scale[0];
      v.y *= scale[1];
      v.z *= scale[2];
    }
    if (mirrored)
      for (AscFace& f : mesh.faces) std::swap(f.b, f.c);
  }
}

bool AllFinite(const AscScene& scene) {
  for (const AscMesh& mesh : scene.meshes)
    for (const AscVertex& v : mesh.vertices)
      if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) return false;
  return true;
}
