#include "exporter/tin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "exporter/tin_check.h"
#include "exporter/tin_profile.h"

namespace {

// A 16-bit map whose sample values are its metres (0 .. 65535 m).
Map MakeMap(int width, int height, const std::function<double(int, int)>& value) {
  Map map;
  map.width = width;
  map.height = height;
  map.depth = Depth::k16;
  map.units.low = 0;
  map.units.high = 65535;
  map.samples.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 2);
  for (int r = 0; r < height; ++r) {
    for (int c = 0; c < width; ++c) {
      const uint16_t v = static_cast<uint16_t>(std::lround(value(c, r)));
      std::memcpy(&map.samples[(static_cast<size_t>(r) * width + c) * 2], &v, 2);
    }
  }
  return map;
}

Map Noise(int width, int height, int amplitude, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<int> values(static_cast<size_t>(width) * height);
  for (int& v : values) v = static_cast<int>(random() % static_cast<unsigned>(amplitude + 1));
  return MakeMap(width, height, [&](int c, int r) { return values[static_cast<size_t>(r) * width + c]; });
}

// The check every network must pass: within the bound at every sample
// (beyond rounding), every sample covered, the rectangle tiled once.
void ExpectWithin(const Map& map, const Tin& tin, double max_error) {
  ASSERT_EQ(tin.triangles.size() % 3, 0u);
  for (size_t k = 1; k < tin.vertices.size(); ++k) ASSERT_LT(tin.vertices[k - 1], tin.vertices[k]);
  for (const uint32_t v : tin.triangles) ASSERT_LT(v, tin.vertices.size());
  const MeshCheck check = CheckMesh(map, CornersOf(map, tin.vertices, tin.triangles));
  EXPECT_LE(check.max_error, max_error + 1e-9) << "at sample " << check.worst;
  EXPECT_EQ(check.uncovered, 0u);
  EXPECT_EQ(check.not_anticlockwise, 0u);
  EXPECT_TRUE(check.tiles);
  // Every vertex is used.
  std::vector<char> used(tin.vertices.size(), 0);
  for (const uint32_t v : tin.triangles) used[v] = 1;
  EXPECT_EQ(std::count(used.begin(), used.end(), 0), 0);
}

struct Shape {
  const char* name;
  int width, height;
  std::function<double(int, int)> value;
};

const Shape kShapes[] = {
    {"spike", 33, 29, [](int c, int r) { return c == 16 && r == 14 ? 1000.0 : 10.0; }},
    {"spike_on_edge", 33, 29, [](int c, int r) { return c == 0 && r == 13 ? 1000.0 : 10.0; }},
    {"step", 40, 31, [](int c, int) { return c < 17 ? 100.0 : 300.0; }},
    {"diagonal_step", 37, 37, [](int c, int r) { return c + r < 30 ? 0.0 : 250.0; }},
    {"ramp", 41, 23, [](int c, int r) { return 3.0 * c + 5.0 * r + 7; }},
    {"saddle", 35, 35, [](int c, int r) { return 3000.0 + (c - 17) * (r - 17); }},
    {"cone", 31, 31, [](int c, int r) { return 1000 - 20 * std::hypot(c - 15, r - 15); }},
    {"flat", 30, 20, [](int, int) { return 42.0; }},
    {"two_by_two", 2, 2, [](int c, int r) { return c * 10.0 + r * 3.0 + (c & r) * 50; }},
    {"strip_2xN", 2, 40, [](int, int r) { return (r * 37) % 11 * 10.0; }},
    {"strip_Nx2", 40, 2, [](int c, int) { return (c * 37) % 11 * 10.0; }},
};

class TinShapes : public testing::TestWithParam<std::tuple<int, double, int>> {};

// Every known worst case at every bound, in one block and in many.
TEST_P(TinShapes, HoldTheBoundAndTileTheMap) {
  const auto [shape_index, max_error, block_cells] = GetParam();
  const Shape& shape = kShapes[shape_index];
  const Map map = MakeMap(shape.width, shape.height, shape.value);
  ExpectWithin(map, TriangulateMapInBlocks(map, max_error, 3, block_cells), max_error);
}

INSTANTIATE_TEST_SUITE_P(All, TinShapes,
                         testing::Combine(testing::Range(0, static_cast<int>(std::size(kShapes))),
                                          testing::Values(0.0, 0.5, 3.0, 40.0, 5000.0),
                                          testing::Values(kTinBlockCells, 7)),
                         [](const testing::TestParamInfo<std::tuple<int, double, int>>& info) {
                           return std::string(kShapes[std::get<0>(info.param)].name) + "_" +
                                  std::to_string(static_cast<int>(std::get<1>(info.param) * 10)) + "_" +
                                  std::to_string(std::get<2>(info.param));
                         });

// A plane, a flat map and a 2 x 2 map need only the two triangles of the
// rectangle, at any bound, 0 too.
TEST(TriangulateMap, PlanesNeedTwoTriangles) {
  for (const double max_error : {0.0, 1.0}) {
    const Map ramp = MakeMap(41, 23, kShapes[4].value);
    const Map flat = MakeMap(30, 20, kShapes[7].value);
    const Map square = MakeMap(2, 2, kShapes[8].value);
    for (const Map* map : {&ramp, &flat, &square}) {
      const Tin tin = TriangulateMap(*map, max_error, 4);
      EXPECT_EQ(tin.vertices.size(), 4u);
      EXPECT_EQ(tin.triangles.size(), 6u);
    }
  }
}

// The spike is a vertex unless the bound covers it; a saddle at bound 0
// keeps every sample off its two axes out of the vertices.
TEST(TriangulateMap, SpikeIsAVertexUntilTheBoundCoversIt) {
  const Map map = MakeMap(33, 29, kShapes[0].value);
  const uint32_t spike = 14 * 33 + 16;
  const Tin tight = TriangulateMap(map, 989.9, 1);
  EXPECT_NE(std::find(tight.vertices.begin(), tight.vertices.end(), spike), tight.vertices.end());
  const Tin loose = TriangulateMap(map, 990, 1);
  EXPECT_EQ(loose.triangles.size(), 6u);
}

// Random noise, at bounds from 0, in blocks of several sizes and depths.
TEST(TriangulateMap, NoiseHoldsEveryBound) {
  for (const int block_cells : {kTinBlockCells, 16, 5}) {
    for (const double max_error : {0.0, 0.25, 1.0, 7.0, 30.0}) {
      const Map map = Noise(53, 47, 40, 11);
      ExpectWithin(map, TriangulateMapInBlocks(map, max_error, 4, block_cells), max_error);
    }
  }
}

TEST(TriangulateMap, EightBitAndFloatMapsHoldTheBound) {
  const Map noise = Noise(37, 41, 255, 5);
  Map bytes = noise;
  bytes.depth = Depth::k8;
  bytes.units.high = 510;  // 2 m a step
  bytes.samples.resize(37 * 41);
  for (size_t i = 0; i < bytes.samples.size(); ++i) bytes.samples[i] = noise.samples[2 * i];
  Map floats = noise;
  floats.depth = Depth::k32f;
  floats.samples.resize(37 * 41 * 4);
  for (size_t i = 0; i < 37 * 41; ++i) {
    const float v = static_cast<float>(std::sin(0.3 * static_cast<double>(i)) * 100);
    std::memcpy(&floats.samples[4 * i], &v, 4);
  }
  for (const double max_error : {0.0, 2.0, 25.0}) {
    ExpectWithin(bytes, TriangulateMapInBlocks(bytes, max_error, 2, 9), max_error);
    ExpectWithin(floats, TriangulateMapInBlocks(floats, max_error, 2, 9), max_error + 1e-4);
  }
}

// The vertices along a map's edge: those of ChooseLineVertices on that
// edge's samples alone, within half the bound, so that the window beside
// it, which shares the edge, has the same ones.
TEST(TriangulateMap, NeighbouringWindowsShareTheirEdgeVertices) {
  const Map whole = Noise(81, 61, 30, 3);
  auto window = [&](int c0, int r0, int w, int h) {
    return MakeMap(w, h, [&](int c, int r) { return MetresAt(whole, static_cast<size_t>(r + r0) * 81 + c + c0); });
  };
  // Columns of the vertices in row `row` of a network, or rows in `column`.
  auto on_row = [](const Map& map, const Tin& tin, int row) {
    std::vector<int> out;
    for (const uint32_t v : tin.vertices)
      if (static_cast<int>(v) / map.width == row) out.push_back(static_cast<int>(v) % map.width);
    return out;
  };
  auto on_column = [](const Map& map, const Tin& tin, int column) {
    std::vector<int> out;
    for (const uint32_t v : tin.vertices)
      if (static_cast<int>(v) % map.width == column) out.push_back(static_cast<int>(v) / map.width);
    return out;
  };
  for (const int block_cells : {kTinBlockCells, 8}) {
    for (const double max_error : {0.0, 2.0, 9.0}) {
      const Map west = window(0, 10, 41, 41), east = window(40, 10, 41, 41);
      const Map north = window(20, 0, 41, 31), south = window(20, 30, 41, 31);
      const Tin tw = TriangulateMapInBlocks(west, max_error, 2, block_cells);
      const Tin te = TriangulateMapInBlocks(east, max_error, 2, block_cells);
      const Tin tn = TriangulateMapInBlocks(north, max_error, 2, block_cells);
      const Tin ts = TriangulateMapInBlocks(south, max_error, 2, block_cells);
      ExpectWithin(west, tw, max_error);
      ExpectWithin(east, te, max_error);
      EXPECT_EQ(on_column(west, tw, 40), on_column(east, te, 0));
      EXPECT_EQ(on_row(north, tn, 30), on_row(south, ts, 0));
      if (block_cells == kTinBlockCells) {
        std::vector<int> edge;
        ChooseLineVertices(east, 0, 41, 41, max_error / 2, edge);
        EXPECT_EQ(on_column(east, te, 0), edge);
      }
    }
  }
}

// Noise with holes where hole(c, r) says: a 16-bit map whose sample 0 is
// its nodata, or a float map whose holes are NaN.
Map Holed(int width, int height, bool floats, const std::function<bool(int, int)>& hole) {
  const Map noise = Noise(width, height, 60, 17);
  Map map = noise;
  map.units.has_nodata = true;
  if (floats) {
    map.depth = Depth::k32f;
    map.samples.resize(static_cast<size_t>(width) * height * 4);
  }
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c) {
      const size_t i = static_cast<size_t>(r) * width + c;
      const double metres = 100 + MetresAt(noise, i);
      if (floats) {
        const float v = hole(c, r) ? std::nanf("") : static_cast<float>(metres);
        std::memcpy(&map.samples[4 * i], &v, 4);
      } else {
        const uint16_t v = hole(c, r) ? 0 : static_cast<uint16_t>(metres);
        std::memcpy(&map.samples[2 * i], &v, 2);
      }
    }
  return map;
}

// Whether the full grid's triangles that have no hole as a corner hold the
// sample: the most a surface without holes can hold.
std::vector<uint8_t> GridCover(const Map& map) {
  std::vector<CheckCorner> corners;
  auto add = [&](int c, int r) {
    corners.push_back({c, r, MetresAt(map, static_cast<size_t>(r) * map.width + c)});
  };
  auto hole = [&](int x, int y) { return std::isnan(MetresAt(map, static_cast<size_t>(y) * map.width + x)); };
  for (int r = 0; r + 1 < map.height; ++r)
    for (int c = 0; c + 1 < map.width; ++c) {
      if (!hole(c, r + 1) && !hole(c + 1, r + 1) && !hole(c + 1, r)) {
        add(c, r + 1);
        add(c + 1, r + 1);
        add(c + 1, r);
      }
      if (!hole(c, r + 1) && !hole(c + 1, r) && !hole(c, r)) {
        add(c, r + 1);
        add(c + 1, r);
        add(c, r);
      }
    }
  return CheckMesh(map, corners).covered;
}

struct HoleShape {
  const char* name;
  std::function<bool(int, int)> hole;
};

const HoleShape kHoleShapes[] = {
    {"one", [](int c, int r) { return c == 20 && r == 17; }},
    {"disks", [](int c, int r) { return std::hypot(c - 14, r - 12) < 5 || std::hypot(c - 40, r - 30) < 8.5; }},
    {"corner_collar", [](int c, int r) { return c + r < 23; }},
    {"on_the_edges", [](int c, int r) { return (r == 0 && c > 10 && c < 30) || (c >= 50 && r > 20) || r == 40; }},
    {"along_a_row_inside", [](int c, int r) { return r == 8 && c > 3 && c < 50; }},
    {"scattered", [](int c, int r) { return (c * 7 + r * 13) % 23 == 0; }},
    {"checkerboard", [](int c, int r) { return (c + r) % 2 == 0 && c > 20 && r > 20; }},
    {"island", [](int c, int r) { return std::hypot(c - 27, r - 21) > 9; }},
    {"blobs1",
     [](int c, int r) { return std::sin(c * 0.31 + 1) * std::cos(r * 0.27) + std::sin((c + r) * 0.11) > 0.9; }},
    {"blobs2",
     [](int c, int r) { return std::sin(c * 0.53 + 2) * std::cos(r * 0.41 + 1) + std::sin((c - r) * 0.17) > 0.7; }},
    {"blobs3", [](int c, int r) { return std::sin(c * 0.9) * std::cos(r * 0.7 + 3) > 0.5; }},
    {"stripes", [](int c, int r) { return (c + 2 * r) % 9 < 2; }},
    {"all", [](int, int) { return true; }},
    {"none", [](int, int) { return false; }},
};

class TinHoles : public testing::TestWithParam<std::tuple<int, bool, double, int>> {};

// No triangle has a hole as a corner or holds one; every other sample is
// held within the bound, but where even the full grid without holes does
// not hold it, where holes hem it in on two opposite sides, and on the
// map's border beside a hole.
TEST_P(TinHoles, NoTriangleTouchesAHole) {
  const auto [shape_index, floats, max_error, block_cells] = GetParam();
  const int width = 55, height = 43;
  const Map map = Holed(width, height, floats, kHoleShapes[shape_index].hole);
  const Tin tin = TriangulateMapInBlocks(map, max_error, 3, block_cells);
  const MeshCheck check = CheckMesh(map, CornersOf(map, tin.vertices, tin.triangles));
  EXPECT_EQ(check.hole_corners, 0u);
  EXPECT_EQ(check.holes_covered, 0u);
  EXPECT_EQ(check.not_anticlockwise, 0u);
  EXPECT_LE(check.max_error, max_error + 1e-4) << "at sample " << check.worst;
  const std::vector<uint8_t> grid = GridCover(map);
  auto hole = [&](int c, int r) {
    return c >= 0 && r >= 0 && c < width && r < height && std::isnan(MetresAt(map, static_cast<size_t>(r) * width + c));
  };
  auto hole_beside = [&](int c, int r) {
    for (int dr = -1; dr <= 1; ++dr)
      for (int dc = -1; dc <= 1; ++dc)
        if (hole(c + dc, r + dr)) return true;
    return false;
  };
  size_t missed = 0;
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c) {
      const bool border = r == 0 || c == 0 || r == height - 1 || c == width - 1;
      const bool hemmed = (hole(c - 1, r) && hole(c + 1, r)) || (hole(c, r - 1) && hole(c, r + 1));
      if (grid[static_cast<size_t>(r) * width + c] != 0 && check.covered[static_cast<size_t>(r) * width + c] == 0 &&
          !hemmed && !(border && hole_beside(c, r)))
        ++missed;
    }
  EXPECT_EQ(missed, 0u);
  std::vector<char> used(tin.vertices.size(), 0);
  for (const uint32_t v : tin.triangles) used[v] = 1;
  EXPECT_EQ(std::count(used.begin(), used.end(), 0), 0);
}

INSTANTIATE_TEST_SUITE_P(All, TinHoles,
                         testing::Combine(testing::Range(0, static_cast<int>(std::size(kHoleShapes))),
                                          testing::Bool(), testing::Values(0.0, 2.0, 1000.0),
                                          testing::Values(kTinBlockCells, 9)),
                         [](const testing::TestParamInfo<std::tuple<int, bool, double, int>>& info) {
                           return std::string(kHoleShapes[std::get<0>(info.param)].name) +
                                  (std::get<1>(info.param) ? "_float_" : "_16_") +
                                  std::to_string(static_cast<int>(std::get<2>(info.param))) + "_" +
                                  std::to_string(std::get<3>(info.param));
                         });

// Windows with holes on and beside the edge they share use only the
// vertices that the edge's samples alone give, so that their triangles meet
// on it, where both have any, edge for edge.
TEST(TriangulateMap, WindowsWithHolesShareTheirEdgeVertices) {
  const Map whole =
      Holed(81, 61, true, [](int c, int r) { return std::hypot(c - 40, r - 30) < 6 || (c == 41 && r < 12); });
  auto window = [&](int c0, int w) {
    Map map = Holed(w, 61, true,
                    [&](int c, int r) { return std::isnan(MetresAt(whole, static_cast<size_t>(r) * 81 + c + c0)); });
    for (int r = 0; r < 61; ++r)
      for (int c = 0; c < w; ++c) {
        const float v = static_cast<float>(MetresAt(whole, static_cast<size_t>(r) * 81 + c + c0));
        std::memcpy(&map.samples[4 * (static_cast<size_t>(r) * w + c)], &v, 4);
      }
    return map;
  };
  const Map west = window(0, 41), east = window(40, 41);
  for (const double max_error : {0.0, 3.0, 50.0}) {
    const Tin tw = TriangulateMapInBlocks(west, max_error, 2, 16), te = TriangulateMapInBlocks(east, max_error, 2, 16);
    std::vector<int> west_edge, east_edge;
    for (const uint32_t v : tw.vertices)
      if (v % 41 == 40) west_edge.push_back(static_cast<int>(v / 41));
    for (const uint32_t v : te.vertices)
      if (v % 41 == 0) east_edge.push_back(static_cast<int>(v / 41));
    std::vector<int> chosen, chosen_east;
    ChooseLineVertices(west, 40, 41, 61, max_error / 2, chosen);
    ChooseLineVertices(east, 0, 41, 61, max_error / 2, chosen_east);
    EXPECT_EQ(chosen, chosen_east);
    EXPECT_TRUE(std::includes(chosen.begin(), chosen.end(), west_edge.begin(), west_edge.end()));
    EXPECT_TRUE(std::includes(chosen.begin(), chosen.end(), east_edge.begin(), east_edge.end()));
    EXPECT_GT(west_edge.size(), east_edge.size());
  }
}

// Cells twice as wide as tall: the network is as true (the vertical error
// does not depend on the spacing) and its triangles, on the ground, are
// nearer equilateral than those chosen as if the cells were square.
TEST(TriangulateMap, CellsThatAreNotSquareShapeTheTriangles) {
  Map map =
      MakeMap(61, 61, [](int c, int r) { return 3000 + 40 * std::sin(c * 0.2) * std::cos(r * 0.15) + c * r * 0.1; });
  map.units.cell_size = 10;
  auto mean_smallest_angle = [](const Tin& tin) {
    double sum = 0;
    for (size_t t = 0; t < tin.triangles.size(); t += 3) {
      double x[3], y[3];
      for (int k = 0; k < 3; ++k) {
        const uint32_t s = tin.vertices[tin.triangles[t + k]];
        x[k] = static_cast<double>(s % 61) * 10;
        y[k] = static_cast<double>(s / 61) * 5;
      }
      double smallest = 180;
      for (int k = 0; k < 3; ++k) {
        const int k1 = (k + 1) % 3, k2 = (k + 2) % 3;
        const double ux = x[k1] - x[k], uy = y[k1] - y[k], vx = x[k2] - x[k], vy = y[k2] - y[k];
        smallest = std::min(smallest, std::atan2(std::fabs(ux * vy - uy * vx), ux * vx + uy * vy) * 180 / M_PI);
      }
      sum += smallest;
    }
    return sum / static_cast<double>(tin.triangles.size() / 3);
  };
  const Tin square = TriangulateMap(map, 20, 2);
  map.units.cell_height = 5;
  const Tin ground = TriangulateMap(map, 20, 2);
  ExpectWithin(map, ground, 20);
  EXPECT_GT(mean_smallest_angle(ground), mean_smallest_angle(square) + 5);
}

// The same network, vertex for vertex and triangle for triangle, on any
// number of threads.
TEST(TriangulateMap, SameOnAnyNumberOfThreads) {
  const Map map = Noise(90, 70, 200, 8);
  for (const double max_error : {0.0, 20.0}) {
    const Tin one = TriangulateMapInBlocks(map, max_error, 1, 12);
    for (const int threads : {2, 7, 16}) {
      const Tin many = TriangulateMapInBlocks(map, max_error, threads, 12);
      EXPECT_EQ(many.vertices, one.vertices);
      EXPECT_EQ(many.triangles, one.triangles);
    }
  }
}

}  // namespace
