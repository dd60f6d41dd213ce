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
