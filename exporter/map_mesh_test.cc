#include "exporter/map_mesh.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

namespace {

// A 4 x 3 map of 8-bit samples, sample i at value i, on 2-metre cells with
// the values as metres.
Map SmallMap() {
  Map map;
  map.width = 4;
  map.height = 3;
  map.depth = Depth::k8;
  for (int i = 0; i < 12; ++i) map.samples.push_back(static_cast<uint8_t>(i));
  map.units.cell_size = 2;
  map.units.low = 0;
  map.units.high = 255;
  return map;
}

TEST(MapMesh, GridIsNorthUpInMetresWithTheMapsPicture) {
  const Map map = SmallMap();
  const AscMesh mesh = MeshOfGrid(map, {0, 0, 3});
  ASSERT_EQ(mesh.vertices.size(), 12u);
  ASSERT_EQ(mesh.faces.size(), 12u);
  // Sample (1, 0), the north edge, is 2 m east and 4 m north.
  const AscVertex& v = mesh.vertices[1];
  EXPECT_EQ(v.x, 2);
  EXPECT_EQ(v.y, 4);
  EXPECT_EQ(v.z, 1);
  EXPECT_FLOAT_EQ(v.u, 1.0f / 3);
  EXPECT_EQ(v.v, 1);  // the picture's top row, as Assimp counts from the bottom
  EXPECT_EQ(mesh.vertices[11].v, 0);
  for (const AscFace& f : mesh.faces) {
    const AscVertex &a = mesh.vertices[f.a], &b = mesh.vertices[f.b], &c = mesh.vertices[f.c];
    EXPECT_GT((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y), 0) << "faces up";
  }
}

TEST(MapMesh, TileLiesInTheWholeMapsPlace) {
  const Map map = SmallMap();
  const AscMesh mesh = MeshOfGrid(map, {10, 5, 20});
  EXPECT_EQ(mesh.vertices[0].x, 20);
  EXPECT_EQ(mesh.vertices[0].y, 2 * (20 - 1 - 5));
}

// Rows 1 m apart and columns 2: the mesh is as long as the map on the
// ground, full grid and network alike.
TEST(MapMesh, RowsLieTheirOwnSpacingApart) {
  Map map = SmallMap();
  map.units.cell_height = 1;
  const AscMesh grid = MeshOfGrid(map, {0, 0, 3});
  EXPECT_EQ(grid.vertices[1].x, 2);
  EXPECT_EQ(grid.vertices[1].y, 2);
  EXPECT_EQ(grid.vertices[11].x, 6);
  EXPECT_EQ(grid.vertices[11].y, 0);
  Tin tin;
  tin.vertices = {0, 3, 8, 11};
  tin.triangles = {2, 3, 1, 2, 1, 0};
  const AscMesh network = MeshOfNetwork(map, {0, 0, 3}, tin);
  EXPECT_EQ(network.vertices[0].y, 2);
  EXPECT_EQ(network.vertices[1].x, 6);
}

// The full grid of a map with holes: only the triangles none of whose
// corners is a hole, and only the samples they use as vertices, in order.
TEST(MapMesh, GridLeavesHolesOut) {
  Map map = SmallMap();
  map.units.has_nodata = true;
  map.units.nodata = 5;  // sample (1, 1)
  const AscMesh mesh = MeshOfGrid(map, {0, 0, 3});
  // Of the six triangles round sample 5, none stays: 12 - 6; sample 8,
  // whose two triangles both have 5 as a corner, is no vertex.
  ASSERT_EQ(mesh.faces.size(), 6u);
  ASSERT_EQ(mesh.vertices.size(), 10u);
  std::set<float> heights;
  for (const AscVertex& v : mesh.vertices) heights.insert(v.z);
  EXPECT_EQ(heights.count(5), 0u);
  EXPECT_EQ(mesh.vertices[5].z, 6);
  EXPECT_EQ(mesh.vertices[7].z, 9);
  for (const AscFace& f : mesh.faces)
    for (const uint32_t v : {f.a, f.b, f.c}) ASSERT_LT(v, mesh.vertices.size());
  map.units.nodata = 0;  // a corner: one triangle goes
  EXPECT_EQ(MeshOfGrid(map, {0, 0, 3}).faces.size(), 11u);
}

TEST(MapMesh, OutlineRunsOnceAroundAnticlockwise) {
  const Map map = SmallMap();
  // From the south-west corner east, then north, west and south.
  EXPECT_EQ(MapGridOutline(map), (std::vector<uint32_t>{8, 9, 10, 11, 7, 3, 2, 1, 0, 4}));
  // A network's outline numbers its own vertices; the inner ones are left out.
  Tin tin;
  tin.vertices = {0, 3, 5, 8, 11};
  EXPECT_EQ(NetworkOutline(map, tin), (std::vector<uint32_t>{3, 4, 1, 0}));
}

TEST(MapMesh, CropTakesTheWindowsSamples) {
  const Map crop = CropMap(SmallMap(), 1, 1, 2, 2);
  EXPECT_EQ(crop.width, 2);
  EXPECT_EQ(crop.samples, (std::vector<uint8_t>{5, 6, 9, 10}));
  EXPECT_EQ(crop.units.cell_size, 2);
}

}  // namespace
