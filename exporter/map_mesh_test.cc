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
