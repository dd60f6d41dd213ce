/*
 * Checks the mesh operations on small surfaces whose right answers can be worked out by hand. Grid
 * builds a regular surface from a height function and SceneOf wraps it, so that FindHeightGrid can
 * supply the HeightGrid that the outline, error, simplifying and solid tests need. Where steps are
 * chained, the outline is taken first, then the mesh is simplified, then closed, because
 * SimplifyGrid renumbers vertices and outline together and BuildSolid adds to the mesh. Angle,
 * OutlineArea and CheckClosed measure the results with arithmetic of their own.
 */
#include "exporter/mesh_ops.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <utility>

namespace {

// nx by ny vertices step apart, cut as kolmmesh cuts its cells.
AscMesh Grid(int nx, int ny, float step, const std::function<float(float, float)>& height) {
  AscMesh mesh{"Surface01", {}, {}, false};
  for (int r = 0; r < ny; ++r)
    for (int c = 0; c < nx; ++c) mesh.vertices.push_back({c * step, r * step, height(c * step, r * step), 0, 0});
  for (int r = 0; r + 1 < ny; ++r)
    for (int c = 0; c + 1 < nx; ++c) {
      // Vertex (c, r) has index r * nx + c, and later tests name vertices by hand from this. With
      // nx = 4 the first cell has corners 0, 1, 4 and 5 and is cut along 1-4 into 0, 1, 4 and 5,
      // 4, 1, both anticlockwise from above.
      const uint32_t v = r * nx + c;
      mesh.faces.push_back({v, v + 1, v + nx});
      mesh.faces.push_back({v + nx + 1, v + nx, v + 1});
    }
  return mesh;
}

float Hills(float x, float y) { return 40 + 30 * std::sin(x / 23) * std::cos(y / 17) + 0.05f * x; }

// In degrees. Only b is divided by its length, so a must already be a unit vector. Rounding can
// lift the cosine just above 1, where acos gives NaN; std::max in the terrain test would then pass
// over the NaN unnoticed, hence the clamp.
double Angle(const Vector3& a, double bx, double by, double bz) {
  const double length = std::sqrt(bx * bx + by * by + bz * bz);
  return std::acos(std::min(1.0, (a.x * bx + a.y * by + a.z * bz) / length)) * 180 / M_PI;
}

TEST(VertexNormals, PlaneGivesItsOwnNormalEverywhere) {
  const AscMesh plane = Grid(5, 4, 10, [](float x, float y) { return 0.5f * x - 0.25f * y + 3; });
  for (const Vector3& n : VertexNormals(plane)) EXPECT_LT(Angle(n, -0.5, 0.25, 1), 0.05);
}

TEST(VertexNormals, WeightedByFaceArea) {
  AscMesh mesh{"m", {{0, 0, 0, 0, 0}, {2, 0, 0, 0, 0}, {0, 2, 0, 0, 0}, {0, 0, -1, 0, 0}, {9, 9, 9, 0, 0}}, {}, false};
  mesh.faces = {{0, 1, 2}, {0, 3, 1}};  // areas 2 (facing +Z) and 1 (facing -Y)
  // The cross products are (0, 0, 4) and (0, -2, 0), twice the areas, so their sum at vertex 0
  // points along (0, -1, 2).
  const std::vector<Vector3> n = VertexNormals(mesh);
  EXPECT_LT(Angle(n[0], 0, -1, 2), 0.05);  // not (0, -1, 1), the plain mean
  // A vertex without faces points up, a unit vector still.
  EXPECT_EQ(n[4].z, 1);
}

// Against the gradient of the height field from central differences.
TEST(VertexNormals, WithinAFewDegreesOfTheGradientOnTerrain) {
  const AscMesh hills = Grid(32, 20, 10, Hills);
  const std::vector<Vector3> normals = VertexNormals(hills);
  const auto z = [&hills](int c, int r) { return double(hills.vertices[r * 32 + c].z); };
  double worst = 0;
  for (int r = 1; r < 19; ++r)
    for (int c = 1; c < 31; ++c)
      worst = std::max(worst, Angle(normals[r * 32 + c], -(z(c + 1, r) - z(c - 1, r)) / 20,
                                    -(z(c, r + 1) - z(c, r - 1)) / 20, 1));
  EXPECT_LT(worst, 4.0);
}

// A unit normal wherever a reader working in floats gets one; a flat face
// is told from one whose edges or normal are out of a float's range.
TEST(FaceNormal, UnitWhereFloatsHoldIt) {
  // Neither flag set means the third outcome: the face has area, but floats cannot give its
  // normal. In the large case the cross product is 1e18 and its square 1e36, below a float's limit
  // of about 3.4e38; for edges of 1e20 the product 1e40 is already past it.
  const struct {
    const char* what;
    Vector3 a, b, c;
    bool has_normal, flat;
  } cases[] = {
      {"up", {0, 0, 0}, {2, 0, 0}, {0, 2, 0}, true, false},
      {"wall", {0, 0, 0}, {0, 0, 3}, {3, 0, 0}, true, false},
      {"large", {0, 0, 0}, {1e9f, 0, 0}, {0, 1e9f, 0}, true, false},
      {"small", {0, 0, 0}, {1e-9f, 0, 0}, {0, 1e-9f, 0}, true, false},
      {"in a line", {0, 0, 0}, {1, 2, 3}, {2, 4, 6}, false, true},
      {"two corners at one point", {1, 1, 1}, {1, 1, 1}, {0, 5, 0}, false, true},
      // The edges' floats lose the difference between the corners below.
      {"a sliver that floats make flat", {0, 170, 8}, {0, 160, 1}, {0, 160, 1 - 1.2e-7f}, false, true},
      {"normal's square past a float", {0, 0, 0}, {1e20f, 0, 0}, {0, 1e20f, 0}, false, false},
      {"an edge past a float", {0, 0, 3e38f}, {1, 0, -3e38f}, {0, 1, 0}, false, false},
      {"normal's square below a normal float", {0, 0, 0}, {1e-20f, 0, 0}, {0, 1e-20f, 0}, false, false},
  };
  for (const auto& c : cases) {
    const Vector3 n = FaceNormal(c.a, c.b, c.c);
    const double length = std::sqrt(double(n.x) * n.x + double(n.y) * n.y + double(n.z) * n.z);
    EXPECT_NEAR(length, c.has_normal ? 1 : 0, 1e-6) << c.what;
    const AscScene scene{{{"m",
                           {{c.a.x, c.a.y, c.a.z, 0, 0}, {c.b.x, c.b.y, c.b.z, 0, 0}, {c.c.x, c.c.y, c.c.z, 0, 0}},
                           {{0, 1, 2}, {0, 1, 2}},
                           false}}};
    // The leftover 7 must be gone afterwards, whatever the result: the sizes expected below leave
    // no room for it.
    std::vector<size_t> flat = {7};
    EXPECT_EQ(FindFlatFaces(scene, flat), c.has_normal || c.flat) << c.what;
    EXPECT_EQ(flat.size(), c.flat ? 2u : 0u) << c.what;
  }
  const Vector3 wall = FaceNormal({0, 0, 0}, {0, 0, 3}, {3, 0, 0});
  EXPECT_EQ(wall.y, 1);
}

TEST(TextureCoordinates, TexelCentresOnTheMapsVertices) {
  AscScene scene;
  scene.meshes.push_back(Grid(32, 20, 10, Hills));
  scene.meshes[0].vertices.push_back({319, 199, 0, 0, 0});
  scene.meshes.push_back(AscMesh{"held", {{5, 6, 7, 0.25f, 0.75f}}, {}, true});
  FillTextureCoordinates(scene);
  EXPECT_TRUE(scene.meshes[0].mapped);
  const AscVertex& first = scene.meshes[0].vertices[0];
  EXPECT_FLOAT_EQ(first.u, 0.5f / 320);
  EXPECT_FLOAT_EQ(first.v, 1 - 0.5f / 200);  // counted from the bottom: the top row
  const AscVertex& last = scene.meshes[0].vertices.back();
  EXPECT_FLOAT_EQ(last.u, 319.5f / 320);
  EXPECT_FLOAT_EQ(last.v, 1 - 199.5f / 200);
  EXPECT_EQ(scene.meshes[1].vertices[0].u, 0.25f);
  EXPECT_EQ(scene.meshes[1].vertices[0].v, 0.75f);
}

// Takes the mesh by value, so a caller passing a named mesh keeps its own copy to change
// afterwards.
AscScene SceneOf(AscMesh mesh) {
  AscScene scene;
  scene.meshes.push_back(std::move(mesh));
  return scene;
}

TEST(HeightGrid, FoundInAnyVertexOrderAndSpacing) {
  AscMesh mesh = Grid(4, 3, 10, Hills);
  mesh.vertices[1].x = mesh.vertices[5].x = mesh.vertices[9].x = 3;  // an uneven column
  // The vertices reversed, the faces renumbered to match.
  std::reverse(mesh.vertices.begin(), mesh.vertices.end());
  // Old vertex i is now 11 - i, so the point at column 0, row 0 is vertex 11, and vertex 0 is the
  // far corner at column 3, row 2.
  for (AscFace& f : mesh.faces) f = {11 - f.a, 11 - f.b, 11 - f.c};
  AscScene scene = SceneOf(mesh);
  scene.meshes.insert(scene.meshes.begin(), AscMesh{"empty", {{1, 2, 3, 0, 0}}, {}, false});
  HeightGrid grid;
  ASSERT_TRUE(FindHeightGrid(scene, grid));
  EXPECT_EQ(grid.mesh, 1u);
  EXPECT_EQ(grid.columns, 4u);
  EXPECT_EQ(grid.rows, 3u);
  EXPECT_EQ(grid.at[0], 11u);
  EXPECT_EQ(grid.column_of[0], 3u);
  EXPECT_EQ(grid.row_of[0], 2u);
}

TEST(HeightGrid, RefusedUnlessOneGridOfCells) {
  const AscMesh good = Grid(4, 3, 10, Hills);
  std::vector<std::pair<const char*, AscScene>> cases;
  AscScene two = SceneOf(good);
  two.meshes.push_back(good);
  cases.emplace_back("two meshes", two);
  AscMesh doubled = good;
  doubled.vertices[5] = doubled.vertices[6];
  cases.emplace_back("two vertices at one point", SceneOf(doubled));
  AscMesh wide = good;
  wide.faces[0] = {0, 2, 4};
  cases.emplace_back("a face over two cells", SceneOf(wide));
  AscMesh overlapping = good;
  // There are still two faces with their corners in this cell, so a count of faces per cell would
  // not show the fault: 0, 1, 4 and 0, 1, 5 do not meet along a diagonal.
  overlapping.faces[1] = {0, 1, 5};  // over half of face 0
  cases.emplace_back("faces overlapping", SceneOf(overlapping));
  AscMesh short_of_faces = good;
  short_of_faces.faces.pop_back();
  cases.emplace_back("a cell open", SceneOf(short_of_faces));
  AscMesh degenerate = good;
  degenerate.faces[0] = {0, 0, 4};
  cases.emplace_back("a face on two corners", SceneOf(degenerate));
  cases.emplace_back("one row", SceneOf(Grid(4, 1, 10, Hills)));
  AscMesh loose = good;
  loose.vertices.push_back({100, 100, 0, 0, 0});
  cases.emplace_back("a vertex off the grid", SceneOf(loose));
  cases.emplace_back("no mesh", AscScene{});
  for (const auto& [what, scene] : cases) {
    HeightGrid grid;
    EXPECT_FALSE(FindHeightGrid(scene, grid)) << what;
  }
}

// Shoelace formula: the cross products of successive corners, summed and halved. The modulo joins
// the last point back to the first. The result is positive when the outline runs anticlockwise, so
// one comparison checks both area and direction.
double OutlineArea(const AscMesh& mesh, const std::vector<uint32_t>& outline) {
  double area = 0;
  for (size_t i = 0; i < outline.size(); ++i) {
    const AscVertex& a = mesh.vertices[outline[i]];
    const AscVertex& b = mesh.vertices[outline[(i + 1) % outline.size()]];
    area += double(a.x) * b.y - double(b.x) * a.y;
  }
  return area / 2;
}

TEST(HeightGrid, OutlineGoesRoundAnticlockwise) {
  const AscScene scene = SceneOf(Grid(5, 3, 2, Hills));
  HeightGrid grid;
  ASSERT_TRUE(FindHeightGrid(scene, grid));
  const std::vector<uint32_t> outline = GridOutline(grid);
  // Along row 0, up the last column, back along row 2 and down column 0: 2 * (5 + 3) - 4 = 12
  // points, with no corner repeated.
  EXPECT_EQ(outline, (std::vector<uint32_t>{0, 1, 2, 3, 4, 9, 14, 13, 12, 11, 10, 5}));
  EXPECT_DOUBLE_EQ(OutlineArea(scene.meshes[0], outline), 8.0 * 4.0);
}

// Closed and outward: each directed edge once and its reverse once, every
// face with area, and a positive enclosed volume, which is returned.
double CheckClosed(const AscMesh& mesh) {
  std::map<std::pair<uint32_t, uint32_t>, int> edges;
  double volume = 0;
  for (const AscFace& f : mesh.faces) {
    for (const auto& e : {std::pair{f.a, f.b}, std::pair{f.b, f.c}, std::pair{f.c, f.a}}) ++edges[e];
    const AscVertex& a = mesh.vertices[f.a];
    const AscVertex& b = mesh.vertices[f.b];
    const AscVertex& c = mesh.vertices[f.c];
    const double e1[3] = {b.x - a.x, b.y - a.y, b.z - a.z}, e2[3] = {c.x - a.x, c.y - a.y, c.z - a.z};
    const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    EXPECT_GT(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 0) << "a face without area";
    // The signed volume of the tetrahedron from the origin to the face. Over a closed surface the
    // parts outside cancel, so the origin may lie anywhere; faces wound inward would make the
    // total negative.
    volume += (double(a.x) * (double(b.y) * c.z - double(b.z) * c.y) -
               double(a.y) * (double(b.x) * c.z - double(b.z) * c.x) +
               double(a.z) * (double(b.x) * c.y - double(b.y) * c.x)) / 6;
  }
  for (const auto& [edge, count] : edges) {
    EXPECT_EQ(count, 1) << edge.first << "-" << edge.second;
    const auto back = edges.find({edge.second, edge.first});
    EXPECT_TRUE(back != edges.end() && back->second == 1) << edge.first << "-" << edge.second << " open";
  }
  EXPECT_GT(volume, 0);
  return volume;
}

TEST(Solid, ClosedOutwardWithItsBottomDepthBelowTheLowestPoint) {
  AscMesh mesh = Grid(6, 4, 10, [](float x, float y) { return 20 + x / 10 + y / 5; });
  HeightGrid grid;
  ASSERT_TRUE(FindHeightGrid(SceneOf(mesh), grid));
  BuildSolid(mesh, GridOutline(grid), 5);
  // The grid's 24 vertices, plus one below each of the 16 outline points and one more; 5 * 3 * 2 =
  // 30 surface faces, plus three for each outline edge.
  EXPECT_EQ(mesh.vertices.size(), 24u + 16u + 1u);
  EXPECT_EQ(mesh.faces.size(), 30u + 3u * 16u);
  float lowest = 1e9f;
  for (const AscVertex& v : mesh.vertices) lowest = std::min(lowest, v.z);
  EXPECT_EQ(lowest, 15);
  // A plane over a 50 by 30 rectangle: the prism's volume, exactly.
  EXPECT_NEAR(CheckClosed(mesh), 50.0 * 30.0 * (20 + 2.5 + 3 - 15), 1e-6);
}

TEST(Solid, DownwardFacesAreTurnedUpFirst) {
  AscMesh mesh = Grid(4, 4, 1, Hills);
  for (AscFace& f : mesh.faces) std::swap(f.a, f.b);
  HeightGrid grid;
  ASSERT_TRUE(FindHeightGrid(SceneOf(mesh), grid));
  BuildSolid(mesh, GridOutline(grid), 1);
  CheckClosed(mesh);
}

TEST(MaxVerticalError, MeasuredAtEveryPoint) {
  const AscMesh bump = Grid(3, 3, 1, [](float x, float y) { return x == 1 && y == 1 ? 2.5f : 0; });
  HeightGrid grid;
  ASSERT_TRUE(FindHeightGrid(SceneOf(bump), grid));
  EXPECT_EQ(MaxVerticalError(bump, grid, bump.faces), 0);
  // Two faces over the corners leave the middle 2.5 off.
  EXPECT_EQ(MaxVerticalError(bump, grid, {{0, 2, 6}, {8, 6, 2}}), 2.5f);
  EXPECT_TRUE(std::isinf(MaxVerticalError(bump, grid, {{0, 2, 6}})));  // half uncovered
  EXPECT_TRUE(std::isinf(MaxVerticalError(bump, grid, {{0, 6, 2}, {8, 2, 6}})));  // facing down
}

TEST(Simplify, WithinTheBoundAndTheOutlineKept) {
  // 39 * 24 cells with two faces each: the count before simplifying. The bounds rise from one
  // round to the next, so each result may have no more faces than the one before.
  size_t previous = 1872;
  for (const float bound : {0.0f, 0.5f, 2.0f, 8.0f}) {
    AscMesh mesh = Grid(40, 25, 8, Hills);
    const AscMesh original = mesh;
    HeightGrid grid;
    ASSERT_TRUE(FindHeightGrid(SceneOf(mesh), grid));
    std::vector<uint32_t> outline = GridOutline(grid);
    const std::vector<uint32_t> original_outline = outline;
    SimplifyGrid(mesh, grid, bound, outline);
    EXPECT_LE(mesh.faces.size(), previous) << bound;
    previous = mesh.faces.size();
    if (bound >= 8) {
      EXPECT_LT(mesh.faces.size(), original.faces.size() / 2) << bound;
    }
    // The outline is the same points in the same order.
    ASSERT_EQ(outline.size(), original_outline.size());
    for (size_t i = 0; i < outline.size(); ++i) {
      EXPECT_EQ(mesh.vertices[outline[i]].x, original.vertices[original_outline[i]].x);
      EXPECT_EQ(mesh.vertices[outline[i]].y, original.vertices[original_outline[i]].y);
      EXPECT_EQ(mesh.vertices[outline[i]].z, original.vertices[original_outline[i]].z);
    }
    // Measured against the original points: the simplified faces over the
    // original grid's vertices.
    std::vector<AscFace> faces = mesh.faces;
    // SimplifyGrid renumbers the vertices, so indices into the new mesh mean nothing in the
    // original. Position leads back: with step 8 a vertex at (16, 24) is column 2, row 3, looked
    // up at 2 + 3 * 40 = 122.
    for (AscFace& f : faces)
      for (uint32_t* v : {&f.a, &f.b, &f.c}) {
        const AscVertex& p = mesh.vertices[*v];
        *v = grid.at[uint32_t(std::lround(p.x / 8)) + uint32_t(std::lround(p.y / 8)) * 40];
      }
    EXPECT_LE(MaxVerticalError(original, grid, faces), bound) << bound;
    // Comes last because it adds walls and a bottom to the mesh, which the counts and the
    // measurement above must not include. It needs the renumbered outline, not the original one.
    BuildSolid(mesh, outline, 3);
    CheckClosed(mesh);
  }
}

TEST(Simplify, APlaneLosesMostOfItsFaces) {
  AscMesh mesh = Grid(30, 20, 4, [](float x, float y) { return 0.25f * x + 0.5f * y; });
  HeightGrid grid;
  ASSERT_TRUE(FindHeightGrid(SceneOf(mesh), grid));
  std::vector<uint32_t> outline = GridOutline(grid);
  SimplifyGrid(mesh, grid, 0.01f, outline);
  // All 2 * (30 + 20) - 4 outline points stay. A polygon with 96 corners needs at least 94
  // triangles, well under the limit of 275 below.
  EXPECT_EQ(outline.size(), 96u);
  EXPECT_LT(mesh.faces.size(), 1102u / 4);
  // Exact equality works since x and y are multiples of 4 and both products are whole numbers; it
  // shows that vertices are dropped, not moved.
  for (const AscVertex& v : mesh.vertices) EXPECT_EQ(v.z, 0.25f * v.x + 0.5f * v.y);
}

TEST(Scale, MultipliesAndMirroringKeepsTheFacesUp) {
  AscScene scene = SceneOf(Grid(3, 3, 1, Hills));
  const AscVertex before = scene.meshes[0].vertices[4];
  ScaleScene(scene, {-2, 3, 0.5f});
  const AscVertex& after = scene.meshes[0].vertices[4];
  EXPECT_EQ(after.x, -2 * before.x);
  EXPECT_EQ(after.y, 3 * before.y);
  EXPECT_EQ(after.z, 0.5f * before.z);
  // VertexNormals goes by the winding, so without the reversal for the negative x scale these
  // would point down.
  for (const Vector3& n : VertexNormals(scene.meshes[0])) EXPECT_GT(n.z, 0);
  EXPECT_TRUE(AllFinite(scene));
  // Heights of about 20 times 1e38 pass a float's limit and become infinite.
  ScaleScene(scene, {1, 1, 1e38f});
  ScaleScene(scene, {1, 1, 1e38f});
  EXPECT_FALSE(AllFinite(scene));
}

}  // namespace
