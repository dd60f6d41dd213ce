// kolmexport meshing maps as users run it: the map's placement north up in
// metres, the vertical error at every sample, tiles that share their edges
// vertex for vertex, the closed solid, the relief picture in the glTF
// validator and in Blender, every format read back, and the maps it
// refuses.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "exporter/export_formats.h"
#include "kit/bytes.h"
#include "tests/crc32.h"
#include "tests/fixtures.h"
#include "tests/map_fixtures.h"
#include "tests/mesh_files.h"
#include "tests/tool_runner.h"

namespace {

const std::string kTestsDir = KOLM_TESTS_DIR;

// A map's heights in metres, row 0 the north edge, and its cell size.
struct Heights {
  int width = 0, height = 0;
  double cell = 1;
  std::vector<double> metres;
  double At(int c, int r) const { return metres[static_cast<size_t>(r) * width + c]; }
};

// A raw map, --size WxH: 16-bit samples, read with --height-range 0..655.35
// as hundredths of a metre.
Heights WriteRaw(const std::string& path, int width, int height, const std::function<int(int c, int r)>& value) {
  Heights heights{width, height, 1, {}};
  std::string bytes;
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c) {
      const int v = std::clamp(value(c, r), 0, 65535);
      bytes += static_cast<char>(v & 0xFF);
      bytes += static_cast<char>(v >> 8);
      heights.metres.push_back(v / 100.0);
    }
  WriteFileBytes(path, bytes);
  return heights;
}

const std::vector<std::string> kRawUnits = {"--height-range", "0..655.35", "--cell-size", "1"};

// The worst vertical distance of the mesh from the samples of the window
// (x, y, width, height) of the map, each found under its triangle seen from
// above; infinity when a sample is under none, or a triangle faces down.
// The triangles must cover the window's area once.
double WorstError(const Mesh& mesh, const Heights& map, int x, int y, int width, int height) {
  constexpr double kNone = INFINITY;
  std::vector<char> under(static_cast<size_t>(width) * height, 0);
  double worst = 0, area = 0;
  for (size_t f = 0; f + 2 < mesh.corners.size(); f += 3) {
    const Point &a = mesh.points[mesh.corners[f]], &b = mesh.points[mesh.corners[f + 1]],
                &c = mesh.points[mesh.corners[f + 2]];
    // Sample coordinates: column east, row south from the north edge.
    const auto col = [&](const Point& p) { return p.x / map.cell; };
    const auto row = [&](const Point& p) { return map.height - 1 - p.y / map.cell; };
    const double twice = (double(b.x) - a.x) * (double(c.y) - a.y) - (double(c.x) - a.x) * (double(b.y) - a.y);
    if (!(twice > 0)) return kNone;
    area += twice / 2;
    const int c0 = static_cast<int>(std::floor(std::min({col(a), col(b), col(c)}) + 1e-6));
    const int c1 = static_cast<int>(std::ceil(std::max({col(a), col(b), col(c)}) - 1e-6));
    const int r0 = static_cast<int>(std::floor(std::min({row(a), row(b), row(c)}) + 1e-6));
    const int r1 = static_cast<int>(std::ceil(std::max({row(a), row(b), row(c)}) - 1e-6));
    for (int r = r0; r <= r1; ++r)
      for (int cc = c0; cc <= c1; ++cc) {
        if (cc < x || cc >= x + width || r < y || r >= y + height) continue;
        const double px = cc * map.cell, py = (map.height - 1 - r) * map.cell;
        const double wa = ((double(b.x) - px) * (double(c.y) - py) - (double(c.x) - px) * (double(b.y) - py)) / twice;
        const double wb = ((double(c.x) - px) * (double(a.y) - py) - (double(a.x) - px) * (double(c.y) - py)) / twice;
        const double wc = 1 - wa - wb;
        if (wa < -1e-7 || wb < -1e-7 || wc < -1e-7) continue;
        under[static_cast<size_t>(r - y) * width + (cc - x)] = 1;
        worst = std::max(worst, std::abs(wa * a.z + wb * b.z + wc * c.z - map.At(cc, r)));
      }
  }
  const double expected = (width - 1) * (height - 1) * map.cell * map.cell;
  if (std::abs(area - expected) > 1e-6 * expected) return kNone;
  if (std::count(under.begin(), under.end(), 0) != 0) return kNone;
  return worst;
}

class KolmexportMap : public testing::Test {
 protected:
  RunResult Run(const std::vector<std::string>& args, const RunOptions& options = {}) {
    return RunTool("kolmexport", args, dir.path(), options);
  }
  RunResult RunRaw(const std::string& map, int width, int height, std::vector<std::string> args) {
    args.insert(args.begin(), map);
    args.insert(args.end(), kRawUnits.begin(), kRawUnits.end());
    args.insert(args.end(), {"--size", std::to_string(width) + "x" + std::to_string(height)});
    return Run(args);
  }
  Mesh Stl(const std::string& name) { return ReadBinaryStl(ReadFileBytes(dir / name)); }
  // A kolmworld map of 8-bit samples, whose metres are its values on
  // 1-metre cells (kWorldUnits); its samples as ImageMagick reads them.
  Heights World(const std::string& name, int width, int height, int seed) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    EXPECT_EQ(RunTool("kolmworld", {"--size", size, "--seed", std::to_string(seed), "--depth", "8", name},
                      dir.path()).exit_code, 0);
    const std::string gray = Capture("convert '" + dir / name + "' -depth 8 gray:-");
    EXPECT_EQ(gray.size(), static_cast<size_t>(width) * height);
    Heights heights{width, height, 1, {}};
    for (const char sample : gray) heights.metres.push_back(static_cast<uint8_t>(sample));
    return heights;
  }
  // The KOLM-RESULT line of blender_tiles_look.py for the tiles in folder.
  std::string WeldedInBlender(const std::string& folder) {
    std::string files;
    for (const std::string& name : FilesIn(dir / folder)) files += " '" + dir / (folder + "/" + name) + "'";
    const std::string out = Capture("cd '" + dir.path() + "' && HOME='" + dir.path() +
                                    "' blender -b --factory-startup -noaudio --python '" + kTestsDir +
                                    "/blender_tiles_look.py' --" + files + " 2>&1");
    const size_t at = out.find("KOLM-RESULT ");
    return at == std::string::npos ? out : out.substr(at, out.find('\n', at) - at);
  }
  ScratchDir dir;
};

const std::vector<std::string> kWorldUnits = {"--height-range", "0..255", "--cell-size", "1"};

// Sample (c, r) is the vertex (c * cell, (H - 1 - r) * cell, its metres):
// the highest, the north-west corner, comes out at x 0 and y (H - 1) *
// cell in the Z-up formats, and at z -(H - 1) * cell in the Y-up ones,
// north towards -Z; the report line gives the faces.
TEST_F(KolmexportMap, NorthUpInMetres) {
  const auto value = [](int c, int r) { return 60000 - 1000 * c - 7000 * r; };
  WriteRaw(dir / "nw.r16", 5, 4, value);
  const std::vector<std::string> units = {"--cell-size", "2", "--height-range", "0..65535", "--size", "5x4"};
  std::vector<std::string> args = {"nw.r16", "nw.ply", "ply"};
  args.insert(args.end(), units.begin(), units.end());
  RunResult run = Run(args);
  ASSERT_EQ(run.exit_code, 0) << run.console;
  EXPECT_EQ(run.console, "Faces    24 before,    24 after\r\n");
  const Mesh ply = ReadAsciiPly(ReadFileBytes(dir / "nw.ply"));
  std::set<Point> expected, got(ply.points.begin(), ply.points.end());
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 5; ++c) expected.insert({2.0f * c, 2.0f * (3 - r), float(value(c, r))});
  EXPECT_TRUE(got == expected);
  EXPECT_EQ(ply.corners.size(), 3u * 24);
  args = {"nw.r16", "nw.obj", "objnomtl"};
  args.insert(args.end(), units.begin(), units.end());
  ASSERT_EQ(Run(args).exit_code, 0);
  const std::string obj = ReadFileBytes(dir / "nw.obj");
  float high[3] = {0, -1, 0};
  for (size_t at = 0; (at = obj.find("\nv ", at)) != std::string::npos; ++at) {
    float p[3];
    ASSERT_EQ(std::sscanf(obj.c_str() + at + 3, "%f %f %f", &p[0], &p[1], &p[2]), 3);
    if (p[1] > high[1]) std::copy(p, p + 3, high);
  }
  EXPECT_EQ(high[0], 0);
  EXPECT_EQ(high[1], 60000);
  EXPECT_EQ(high[2], -6);
}

// How each format comes back through Assimp: every face, and the map's
// box, in metres (3MF's millimetres), north towards -Z where Y is up.
TEST_F(KolmexportMap, EveryFormatReadsBack) {
  ASSERT_TRUE(Installed("/usr/bin/assimp"));
  const Heights map = World("m.png", 33, 17, 5);
  const float low = *std::min_element(map.metres.begin(), map.metres.end());
  const float high = *std::max_element(map.metres.begin(), map.metres.end());
  for (const ExportFormat& format : ExportFormats()) {
    const std::string id(format.id), name = "out-" + id + "." + std::string(format.extension);
    std::vector<std::string> args = {"m.png", name, id};
    args.insert(args.end(), kWorldUnits.begin(), kWorldUnits.end());
    const RunResult run = Run(args);
    ASSERT_EQ(run.exit_code, 0) << id << run.console;
    EXPECT_EQ(run.console, "Faces  1024 before,  1024 after\r\n") << id;
    EXPECT_EQ(run.errors, "") << id;
    if (!format.reads_back) continue;
    const Imported back = ImportWithAssimp(dir / name);
    ASSERT_TRUE(back.ok) << id;
    EXPECT_EQ(back.faces, 1024) << id;
    const float unit = id == "3mf" ? 1000 : 1;
    // Assimp's 3DS importer turns Z up into Y up as it reads.
    const bool y_up = format.y_up || id == "3ds";
    const float want_min[3] = {0, y_up ? low : 0, y_up ? -16 : low};
    const float want_max[3] = {32, y_up ? high : 16, y_up ? 0 : high};
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(back.min[k], unit * want_min[k], 1e-3) << id << " min " << k;
      EXPECT_NEAR(back.max[k], unit * want_max[k], 1e-3) << id << " max " << k;
    }
  }
}

struct BoundCase {
  const char* name;
  int width, height;
  std::function<int(int c, int r)> value;  // hundredths of a metre
};

// The maps whose worst cases a triangulation meets: a lone spike, a cliff,
// a ramp (exact with few triangles), a saddle (curved everywhere), a flat
// map, the smallest map and a strip one cell high.
const BoundCase kBoundCases[] = {
    {"spike", 33, 29, [](int c, int r) { return c == 17 && r == 11 ? 50000 : 1000; }},
    {"step", 31, 33, [](int c, int r) { return c + r / 3 > 17 ? 30000 : 200; }},
    {"ramp", 33, 33, [](int c, int r) { return 100 * c + 37 * r; }},
    {"saddle", 33, 31, [](int c, int r) { return 30000 + 25 * (c - 16) * (c - 16) - 25 * (r - 15) * (r - 15); }},
    {"flat", 17, 17, [](int, int) { return 1234; }},
    {"two_by_two", 2, 2, [](int c, int r) { return 100 * c + 900 * r; }},
    {"strip", 40, 2, [](int c, int r) { return (c * 7919 + r * 104729) % 20000; }},
};

// Every sample of each map within the bound of the mesh above or below it,
// the mesh covering the map once and facing up; and the full grid exact.
TEST_F(KolmexportMap, WithinTheBoundAtEverySample) {
  for (const BoundCase& m : kBoundCases) {
    const Heights map = WriteRaw(dir / "m.r16", m.width, m.height, m.value);
    for (const char* bound : {"", "0", "0.5", "2", "40"}) {
      std::vector<std::string> args = {"m.stl", "stlb"};
      if (*bound) args.insert(args.end(), {"--max-error", bound});
      unlink((dir / "m.stl").c_str());
      const RunResult run = RunRaw("m.r16", m.width, m.height, args);
      ASSERT_EQ(run.exit_code, 0) << m.name << " " << bound << run.console;
      const double worst = WorstError(Stl("m.stl"), map, 0, 0, m.width, m.height);
      EXPECT_LE(worst, std::strtod(bound, nullptr) + 1e-3) << m.name << " --max-error " << bound;
    }
  }
  const Heights map = World("w.png", 129, 97, 11);
  for (const char* bound : {"0", "0.5", "2", "8"}) {
    std::vector<std::string> args = {"w.png", "w.stl", "stlb", "--max-error", bound};
    args.insert(args.end(), kWorldUnits.begin(), kWorldUnits.end());
    unlink((dir / "w.stl").c_str());
    const RunResult run = Run(args);
    ASSERT_EQ(run.exit_code, 0) << run.console;
    const Mesh mesh = Stl("w.stl");
    char line[64];
    std::snprintf(line, sizeof line, "Faces 24576 before, %5zu after\r\n", mesh.corners.size() / 3);
    EXPECT_EQ(run.console, line) << bound;
    const double worst = WorstError(mesh, map, 0, 0, 129, 97);
    EXPECT_LE(worst, std::strtod(bound, nullptr) + 1e-3) << "--max-error " << bound;
    std::printf("--max-error %s: %zu faces, worst vertical error %.4f\n", bound, mesh.corners.size() / 3, worst);
  }
}

// A block of tiles: each in the whole map's place and within the bound,
// the tiles at the east and south edges cut short by the map, and
// neighbours with the same vertices on their shared edge, position for
// position.
TEST_F(KolmexportMap, TilesShareTheirEdgesVertexForVertex) {
  const Heights map = World("w.png", 101, 90, 3);
  for (const char* bound : {"", "0.5", "3"}) {
    std::vector<std::string> args = {"w.png", "tiles", "stlb", "--tile-size", "40", "--tiles", "0..2,0..2"};
    if (*bound) args.insert(args.end(), {"--max-error", bound});
    args.insert(args.end(), kWorldUnits.begin(), kWorldUnits.end());
    const RunResult run = Run(args, Keys("yyyyyyyyy"));
    ASSERT_EQ(run.exit_code, 0) << bound << run.console;
    std::set<std::string> names;
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) names.insert("tile_" + std::to_string(c) + "_" + std::to_string(r) + ".stl");
    EXPECT_EQ(FilesIn(dir / "tiles"), names);
    Mesh tiles[3][3];
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) {
        tiles[r][c] = Stl("tiles/tile_" + std::to_string(c) + "_" + std::to_string(r) + ".stl");
        const int width = std::min(41, 101 - 40 * c), height = std::min(41, 90 - 40 * r);
        EXPECT_LE(WorstError(tiles[r][c], map, 40 * c, 40 * r, width, height), std::strtod(bound, nullptr) + 1e-3)
            << "tile " << c << "," << r << " " << bound;
      }
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) {
        if (c < 2) {
          const std::vector<Point> west = PointsWhere(tiles[r][c], &Point::x, 40.0f * (c + 1));
          EXPECT_GE(west.size(), 2u);
          EXPECT_TRUE(west == PointsWhere(tiles[r][c + 1], &Point::x, 40.0f * (c + 1)))
              << "tiles " << c << "," << r << " and east " << bound;
        }
        if (r < 2) {
          const float y = 89.0f - 40 * (r + 1);
          const std::vector<Point> north = PointsWhere(tiles[r][c], &Point::y, y);
          EXPECT_GE(north.size(), 2u);
          EXPECT_TRUE(north == PointsWhere(tiles[r + 1][c], &Point::y, y))
              << "tiles " << c << "," << r << " and south " << bound;
        }
      }
  }
  // One tile alone is the same as in the block; one past the map is none.
  std::vector<std::string> args = {"w.png", "one.stl", "stlb", "--tile-size", "40", "--tile", "2,1", "--max-error", "3"};
  args.insert(args.end(), kWorldUnits.begin(), kWorldUnits.end());
  ASSERT_EQ(Run(args).exit_code, 0);
  EXPECT_EQ(ReadFileBytes(dir / "one.stl"), ReadFileBytes(dir / "tiles/tile_2_1.stl"));
  args[6] = "3,0";
  const RunResult run = Run(args);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.console, "--tile parameter error!\r\n");
}

// A block of glb tiles in Blender, joined and welded as a user welds
// them: one surface whose only border is the block's outline, no crack or
// T-junction between tiles.
TEST_F(KolmexportMap, BlenderWeldsTheTilesIntoOneSurface) {
  ASSERT_TRUE(Installed("/usr/bin/blender"));
  World("w.png", 97, 81, 3);
  std::vector<std::string> args = {"w.png", "tiles", "glb2", "--tile-size", "40", "--tiles", "0..2,0..1",
                                   "--max-error", "1", "--texture", "relief"};
  args.insert(args.end(), kWorldUnits.begin(), kWorldUnits.end());
  const RunResult run = Run(args);
  ASSERT_EQ(run.exit_code, 0) << run.console;
  const std::string out = WeldedInBlender("tiles");
  EXPECT_NE(out.find("\"inner_border_edges\": 0}"), std::string::npos) << out;
}

// Tiles 2 km and more from the world's origin weld as well at Blender's
// default distance: each is kept about its middle and placed by its node,
// where its vertices at their places in the world would be too far out for
// the 32-bit floats in which Blender's merge looks for neighbours.
TEST_F(KolmexportMap, BlenderWeldsTilesFarFromTheWorldsOrigin) {
  ASSERT_TRUE(Installed("/usr/bin/blender"));
  ASSERT_EQ(RunTool("kolmworld", {"--size", "265x265", "w.tif"}, dir.path()).exit_code, 0);
  // Columns 216 to 264 and rows 0 to 48 of 10-metre cells: x and y 2160 to
  // 2640 m.
  const RunResult run = Run({"w.tif", "tiles", "glb2", "--tile-size", "24", "--tiles", "9..10,0..1", "--max-error", "2"});
  ASSERT_EQ(run.exit_code, 0) << run.console;
  const std::string out = WeldedInBlender("tiles");
  EXPECT_NE(out.find("\"inner_border_edges\": 0}"), std::string::npos) << out;
}

// The tiles of a float map take the whole map's colours: each tile's
// relief picture is kolmview's of the whole map cut at the tile, so that
// neighbours meet without a seam, for a map read by windows (GeoTIFF) and
// one read whole (EXR).
TEST_F(KolmexportMap, EachTilesReliefIsTheWholeMapsCutOut) {
  for (const std::string map : {"w.tif", "w.exr"}) {
    ASSERT_EQ(RunTool("kolmworld", {"--size", "65x65", "--depth", "32f", map}, dir.path()).exit_code, 0);
    ASSERT_EQ(RunTool("kolmview", {map, "whole.png", "relief", "1"}, dir.path(), Keys("y")).exit_code, 0);
    const RunResult run =
        Run({map, map + "-tiles", "gltf2", "--tile-size", "32", "--tiles", "0..1,0..1", "--texture", "relief"});
    ASSERT_EQ(run.exit_code, 0) << run.console;
    for (const auto& [column, row] : {std::pair{0, 0}, std::pair{1, 0}, std::pair{0, 1}, std::pair{1, 1}}) {
      const std::string tile = map + "-tiles/tile_" + std::to_string(column) + "_" + std::to_string(row) + ".png";
      const std::string crop = "33x33+" + std::to_string(32 * column) + "+" + std::to_string(32 * row);
      EXPECT_EQ(Capture("cd '" + dir.path() + "' && convert whole.png -crop " + crop +
                        " +repage cut.png && compare -metric AE " + tile + " cut.png null: 2>&1"),
                "0")
          << map << " " << tile;
    }
  }
}

// A GeoTIFF and a mosaic are read a tile's window at a time: the tile is
// the one of the same samples read whole, cut short at the map's edge.
TEST_F(KolmexportMap, TilesOfAGeoTiffAndOfAMosaic) {
  for (const std::vector<std::string>& world : std::vector<std::vector<std::string>>{
           {"--size", "65x49", "--depth", "16", "w.tif"}, {"--size", "65x49", "w.png"}, {"--size", "65x65", "w65.png"},
           {"--tile-size", "32", "--tiles", "0..1,0..1", "--depth", "16", "world"}}) {
    std::vector<std::string> args = {"--seed", "2"};
    args.insert(args.end(), world.begin(), world.end());
    ASSERT_EQ(RunTool("kolmworld", args, dir.path()).exit_code, 0) << world.back();
  }
  for (const std::string input : {"w.tif", "w.png", "world/mosaic.vrt", "w65.png"}) {
    std::string output = input + ".stl";
    std::replace(output.begin(), output.end(), '/', '-');
    const RunResult run = Run({input, output, "stlb", "--tile-size", "24", "--tile", "2,1", "--max-error", "2"});
    ASSERT_EQ(run.exit_code, 0) << input << run.console;
  }
  EXPECT_EQ(ReadFileBytes(dir / "w.tif.stl"), ReadFileBytes(dir / "w.png.stl"));
  EXPECT_EQ(ReadFileBytes(dir / "world-mosaic.vrt.stl"), ReadFileBytes(dir / "w65.png.stl"));
  // Columns 48 to 64 of rows 24 to 48, on 10-metre cells, north up.
  for (const char* name : {"w.tif.stl", "world-mosaic.vrt.stl"}) {
    const Mesh mesh = Stl(name);
    ASSERT_FALSE(mesh.points.empty()) << name;
    float box[4] = {1e9f, -1e9f, 1e9f, -1e9f};
    for (const Point& p : mesh.points) {
      box[0] = std::min(box[0], p.x);
      box[1] = std::max(box[1], p.x);
      box[2] = std::min(box[2], p.y);
      box[3] = std::max(box[3], p.y);
    }
    const float top = std::string(name) == "w.tif.stl" ? 480 : 640;
    EXPECT_EQ(box[0], 480) << name;
    EXPECT_EQ(box[1], 640) << name;
    EXPECT_EQ(box[2], top - 480) << name;
    EXPECT_EQ(box[3], top - 240) << name;
  }
}

// The solid for a slicer: closed, outward, its bottom DEPTH below the
// lowest sample, for the full grid, a network and a tile.
TEST_F(KolmexportMap, SolidIsClosed) {
  ASSERT_TRUE(Installed("/usr/bin/admesh"));
  const Heights map = World("w.png", 65, 47, 9);
  const double lowest = *std::min_element(map.metres.begin(), map.metres.end());
  for (const std::vector<std::string>& extra : std::vector<std::vector<std::string>>{
           {}, {"--max-error", "2"}, {"--tile-size", "30", "--tile", "1,1", "--max-error", "1"}}) {
    std::vector<std::string> args = {"w.png", "solid.stl", "stlb", "--solid", "5"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), kWorldUnits.begin(), kWorldUnits.end());
    const RunResult run = Run(args, Keys("y"));
    const std::string what = extra.empty() ? "grid" : extra.back();
    ASSERT_EQ(run.exit_code, 0) << what << run.console;
    const Mesh mesh = Stl("solid.stl");
    float bottom = 1e9f;
    for (const Point& p : mesh.points) bottom = std::min(bottom, p.z);
    // A network's lowest vertex is a sample within its bound of the lowest.
    const double bound = extra.size() >= 2 ? std::strtod(extra.back().c_str(), nullptr) : 0;
    if (extra.size() < 4) {
      EXPECT_GE(bottom, lowest - 5) << what;
      EXPECT_LE(bottom, lowest - 5 + bound) << what;
    }
    EXPECT_GT(ClosedVolume(mesh), 0) << what;
    const std::string report = Capture("/usr/bin/admesh '" + dir / "solid.stl" + "' 2>&1");
    for (const char* line : {"Total disconnected facets        :     0                   0",
                             "Number of parts       :     1", "Degenerate facets     :     0",
                             "Edges fixed           :     0", "Backwards edges       :     0",
                             "Normals fixed         :     0"})
      EXPECT_NE(report.find(line), std::string::npos) << what << ": " << line << " in\n" << report;
  }
}

// The relief picture inside the glb: the validator finds nothing but its
// size, and Blender shows it as the base colour.
TEST_F(KolmexportMap, ReliefTextureInTheValidatorAndBlender) {
  ASSERT_TRUE(Installed(kTestsDir + "/node_modules/gltf-validator/package.json"));
  ASSERT_TRUE(Installed("/usr/bin/blender"));
  World("map.png", 65, 33, 4);
  std::vector<std::string> args = {"map.png", "w.glb", "glb2", "--texture", "relief", "--max-error", "1"};
  args.insert(args.end(), kWorldUnits.begin(), kWorldUnits.end());
  ASSERT_EQ(Run(args).exit_code, 0);
  const std::string report = Capture("node '" + kTestsDir + "/gltf_validate.js' '" + dir / "w.glb" + "' 2>&1");
  EXPECT_EQ(report,
            "errors 0 warnings 0 infos 1 hints 0\n"
            "IMAGE_NPOT_DIMENSIONS /images/0: Image has non-power-of-two dimensions: 65x33.\n");
  // Beside a text glTF, named after it.
  args[1] = "w.gltf";
  args[2] = "gltf2";
  ASSERT_EQ(Run(args).exit_code, 0);
  EXPECT_EQ(FilesIn(dir.path()), (std::set<std::string>{"map.png", "w.glb", "w.gltf", "w.bin", "w.png"}));
  EXPECT_EQ(ReadFileBytes(dir / "w.png").substr(0, 8), "\x89PNG\r\n\x1a\n");
  const std::string out = Capture("cd '" + dir.path() + "' && HOME='" + dir.path() +
                                  "' blender -b --factory-startup -noaudio --python '" + kTestsDir +
                                  "/blender_map_look.py' -- w.glb 0 255 2>&1");
  EXPECT_NE(out.find("\"images\": [[65, 33]]"), std::string::npos) << out;
}

// The map's own gray picture as the texture of its glb: in Blender every
// vertex shows the pixel of its own sample (the picture the right way
// round), and the highest sample, the north-west, lies north (+Y) and west.
TEST_F(KolmexportMap, BlenderShowsThePictureTheRightWayRound) {
  ASSERT_TRUE(Installed("/usr/bin/blender"));
  const auto value = [](int c, int r) { return std::max(0, 25500 - 900 * c - 1300 * r) + (c * 37 + r * 11) % 7 * 100; };
  WriteRaw(dir / "nw.r16", 21, 13, value);
  std::string bytes;
  for (int r = 0; r < 13; ++r)
    for (int c = 0; c < 21; ++c) bytes += static_cast<char>(value(c, r) / 100);
  WriteFileBytes(dir / "nw.gray", bytes);
  ASSERT_EQ(Capture("cd '" + dir.path() + "' && convert -size 21x13 -depth 8 gray:nw.gray nw-picture.png && echo ok"),
            "ok\n");
  const RunResult run = RunRaw("nw.r16", 21, 13, {"nw.glb", "glb2", "--texture", "nw-picture.png"});
  ASSERT_EQ(run.exit_code, 0) << run.console;
  const std::string out = Capture("cd '" + dir.path() + "' && HOME='" + dir.path() +
                                  "' blender -b --factory-startup -noaudio --python '" + kTestsDir +
                                  "/blender_map_look.py' -- nw.glb 0 255 2>&1");
  const size_t at = out.find("KOLM-RESULT ");
  ASSERT_NE(at, std::string::npos) << out;
  const std::string result = out.substr(at);
  EXPECT_NE(result.find("\"highest\": [0.0, 12.0, 255.0]"), std::string::npos) << result;
  EXPECT_NE(result.find("\"worst_pixel\": 0.0"), std::string::npos) << result;
}

// Whether a triangle of the mesh holds the point (x, y) seen from above, its
// edges too.
bool UnderAFace(const Mesh& mesh, double x, double y) {
  for (size_t f = 0; f + 2 < mesh.corners.size(); f += 3) {
    const Point &a = mesh.points[mesh.corners[f]], &b = mesh.points[mesh.corners[f + 1]],
                &c = mesh.points[mesh.corners[f + 2]];
    auto side = [&](const Point& p, const Point& q) { return (q.x - p.x) * (y - p.y) - (q.y - p.y) * (x - p.x); };
    if (side(a, b) >= -1e-6 && side(b, c) >= -1e-6 && side(c, a) >= -1e-6) return true;
  }
  return false;
}

// A GeoTIFF whose nodata is -9999, as GIS programs write them: no vertex at
// -9999 and no triangle at a hole, in the full grid and in the network; the
// glb passes the validator, and Blender finds no vertex below the lowest
// height.
TEST_F(KolmexportMap, NodataIsAHoleInTheMesh) {
  ASSERT_TRUE(Installed(kTestsDir + "/node_modules/gltf-validator/package.json"));
  ASSERT_TRUE(Installed("/usr/bin/blender"));
  const auto hole = [](int c, int r) {
    return (c >= 10 && c < 14 && r >= 10 && r < 14) || (r == 0 && c >= 20 && c < 26) || (c == 27 && r == 28);
  };
  const std::vector<float> heights = FloatHeights(33, 33, [&](int c, int r) {
    return hole(c, r) ? -9999.0f : 100.0f + 2.0f * c + 3.0f * r + static_cast<float>((c * r) % 7);
  });
  ASSERT_TRUE(FloatGeoTiff(dir.path(), "n.tif", 33, 33, heights, "-a_nodata -9999 -a_ullr -5 325 325 -5"));
  size_t grid_faces = 0;
  for (int r = 0; r < 32; ++r)
    for (int c = 0; c < 32; ++c)
      grid_faces += (!hole(c, r + 1) && !hole(c + 1, r + 1) && !hole(c + 1, r)) +
                    (!hole(c, r + 1) && !hole(c + 1, r) && !hole(c, r));
  for (const std::vector<std::string>& extra : std::vector<std::vector<std::string>>{{}, {"--max-error", "0.5"}}) {
    std::vector<std::string> args = {"n.tif", "n.stl", "stlb"};
    args.insert(args.end(), extra.begin(), extra.end());
    const RunResult run = Run(args, Keys("y"));
    ASSERT_EQ(run.exit_code, 0) << run.console;
    const Mesh mesh = Stl("n.stl");
    ASSERT_FALSE(mesh.points.empty());
    float lowest = 1e9f;
    for (const Point& p : mesh.points) lowest = std::min(lowest, p.z);
    EXPECT_GE(lowest, 100) << extra.size();
    for (int r = 0; r < 33; ++r)
      for (int c = 0; c < 33; ++c)
        if (hole(c, r)) {
          EXPECT_FALSE(UnderAFace(mesh, 10.0 * c, 10.0 * (32 - r))) << c << "," << r;
        }
    if (extra.empty()) {
      EXPECT_EQ(run.console, "Faces  2048 before,  " + std::to_string(grid_faces) + " after\r\n");
    }
    args[1] = "n.glb";
    args[2] = "glb2";
    args.insert(args.end(), {"--texture", "relief"});
    ASSERT_EQ(Run(args, Keys("y")).exit_code, 0);
    const std::string report = Capture("node '" + kTestsDir + "/gltf_validate.js' '" + dir / "n.glb" + "' 2>&1");
    EXPECT_EQ(report.substr(0, report.find('\n')), "errors 0 warnings 0 infos 1 hints 0") << report;
    const std::string out = Capture("cd '" + dir.path() + "' && HOME='" + dir.path() +
                                    "' blender -b --factory-startup -noaudio --python '" + kTestsDir +
                                    "/blender_map_look.py' -- n.glb 0 255 2>&1");
    EXPECT_NE(out.find("\"polygons\": " + std::to_string(mesh.corners.size() / 3) + ","), std::string::npos) << out;
    const size_t lowest_at = out.find("\"lowest\": [");
    ASSERT_NE(lowest_at, std::string::npos) << out;
    EXPECT_GE(std::strtod(out.c_str() + out.find(", ", out.find(", ", lowest_at) + 1) + 2, nullptr), 100) << out;
  }
}

// Pixels of 10 x 5 m: the mesh is 10 m a column and 5 m a row, full grid
// and network alike.
TEST_F(KolmexportMap, RowsLieTheirOwnSpacingApart) {
  const std::vector<float> heights = FloatHeights(21, 13, [](int c, int r) { return 50.0f + 3.0f * c + (c * r) % 5; });
  ASSERT_TRUE(FloatGeoTiff(dir.path(), "r.tif", 21, 13, heights, "-a_ullr -5 62.5 205 -2.5"));
  for (const std::vector<std::string>& extra : std::vector<std::vector<std::string>>{{}, {"--max-error", "0.5"}}) {
    std::vector<std::string> args = {"r.tif", "r.stl", "stlb"};
    args.insert(args.end(), extra.begin(), extra.end());
    ASSERT_EQ(Run(args, Keys("y")).exit_code, 0);
    const Mesh mesh = Stl("r.stl");
    float east = 0, north = 0;
    for (const Point& p : mesh.points) {
      east = std::max(east, p.x);
      north = std::max(north, p.y);
    }
    EXPECT_EQ(east, 200) << extra.size();
    EXPECT_EQ(north, 60) << extra.size();
    const Heights map{21, 13, 1, std::vector<double>(heights.begin(), heights.end())};
    // Measured in samples, the network is within its bound.
    Mesh in_samples = mesh;
    for (Point& p : in_samples.points) p = {p.x / 10, p.y / 5, p.z};
    EXPECT_LE(WorstError(in_samples, map, 0, 0, 21, 13), extra.empty() ? 1e-4 : 0.5 + 1e-4) << extra.size();
  }
}

// A solid needs an outline all round, and a mesh a cell without a hole: a
// map with holes is refused for a solid, one of holes alone for any mesh,
// before anything is written.
TEST_F(KolmexportMap, HolesThatLeaveNoMeshAreRefused) {
  const std::vector<float> heights =
      FloatHeights(9, 9, [](int c, int r) { return c == 4 && r == 4 ? -9999.0f : 10.0f + c; });
  ASSERT_TRUE(FloatGeoTiff(dir.path(), "h.tif", 9, 9, heights, "-a_nodata -9999"));
  WriteFileBytes(dir / "out.stl", "old");
  const RunResult run = Run({"h.tif", "out.stl", "stlb", "--solid", "5"}, Keys("y"));
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.console, "File \"out.stl\" already exist! Rewrite? [y/n] y\r\n--solid needs a map without holes!\r\n");
  EXPECT_EQ(ReadFileBytes(dir / "out.stl"), "old");
  ASSERT_TRUE(FloatGeoTiff(dir.path(), "all.tif", 9, 9, std::vector<float>(81, -9999.0f), "-a_nodata -9999"));
  for (const std::vector<std::string>& extra : std::vector<std::vector<std::string>>{{}, {"--max-error", "1"}}) {
    std::vector<std::string> args = {"all.tif", "out.stl", "stlb"};
    args.insert(args.end(), extra.begin(), extra.end());
    const RunResult all = Run(args, Keys("y"));
    EXPECT_EQ(all.exit_code, 1);
    EXPECT_EQ(all.console,
              "File \"out.stl\" already exist! Rewrite? [y/n] y\r\n[infile] holds only holes there, no surface!\r\n");
  }
  EXPECT_EQ(ReadFileBytes(dir / "out.stl"), "old");
  EXPECT_EQ(FilesIn(dir.path()), (std::set<std::string>{"h.tif", "all.tif", "out.stl"}));
}

// A map that is no whole map of its format, or no file: the message, exit
// code 1, before any question, and nothing written.
TEST_F(KolmexportMap, BrokenMapsTouchNothing) {
  World("w.png", 40, 40, 1);
  const std::string png = ReadFileBytes(dir / "w.png");
  WriteFileBytes(dir / "cut.png", png.substr(0, png.size() / 2));
  WriteFileBytes(dir / "odd.r16", std::string(1001, '\x10'));
  WriteFileBytes(dir / "bad.tif", "II*\0 this is no TIFF at all");
  // GDAL reads a GeoTIFF of one column or one row.
  ASSERT_EQ(Capture("cd '" + dir.path() + "' && convert -size 1x9 xc:gray50 -depth 8 thin.pgm && "
                    "gdal_translate -q thin.pgm thin.tif && convert -size 9x1 xc:gray50 -depth 8 flat.pgm && "
                    "gdal_translate -q flat.pgm flat.tif && rm thin.pgm flat.pgm && echo ok"),
            "ok\n");
  WriteFileBytes(dir / "out.glb", "old");
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"cut.png"}, "Error reading input file!"},
      {{"bad.tif"}, "Error reading input file!"},
      {{"odd.r16", "--size", "20x20"}, "Error reading input file!"},
      {{"odd.r16"}, "[infile] needs --size!"},
      {{"missing.png"}, "Error opening input file!"},
      {{"cut.png", "--tile-size", "8", "--tiles", "0..1,0..1"}, "Error reading input file!"},
      {{"thin.tif"}, "[infile] needs 2 x 2 samples or more to make a surface!"},
      {{"flat.tif", "--tile-size", "4", "--tile", "0,0"}, "[infile] needs 2 x 2 samples or more to make a surface!"},
  };
  const std::set<std::string> files = FilesIn(dir.path());
  for (const auto& c : cases) {
    std::vector<std::string> args = {c.args[0], "out.glb", "glb2"};
    args.insert(args.end(), c.args.begin() + 1, c.args.end());
    const RunResult run = Run(args, Keys("y"));
    EXPECT_EQ(run.exit_code, 1) << c.args[0];
    EXPECT_EQ(run.console, std::string(c.message) + "\r\n") << c.args[0];
    EXPECT_EQ(FilesIn(dir.path()), files) << c.args[0];
    EXPECT_EQ(ReadFileBytes(dir / "out.glb"), "old");
  }
}

// A PNG's chunks, and the file they make with their CRCs.
struct PngChunk {
  std::string type, data;
};

std::vector<PngChunk> ChunksOf(const std::string& png) {
  std::vector<PngChunk> chunks;
  for (size_t at = 8; at + 12 <= png.size();) {
    const size_t length = LoadBig32(png.data() + at);
    chunks.push_back({png.substr(at + 4, 4), png.substr(at + 8, length)});
    at += 12 + length;
  }
  return chunks;
}

std::string PngOf(const std::vector<PngChunk>& chunks) {
  std::string png = "\x89PNG\r\n\x1a\n";
  for (const PngChunk& chunk : chunks) {
    char word[4];
    StoreBig32(word, static_cast<uint32_t>(chunk.data.size()));
    png.append(word, 4);
    const std::string typed = chunk.type + chunk.data;
    png += typed;
    StoreBig32(word, Crc32(typed.data(), typed.size()));
    png.append(word, 4);
  }
  return png;
}

// kolmworld's PNG holds its rows in bands, each an IDAT chunk the reader
// inflates on a thread of its own: the map reads as its raw twin does,
// however the chunks are cut, and a band that is damaged anywhere, or the
// stream's check, is refused as a whole.
TEST_F(KolmexportMap, APngOfBandsReadsAsItsRawTwin) {
  for (const char* name : {"w.png", "w.r16"})
    ASSERT_EQ(RunTool("kolmworld", {"--size", "320x240", "--seed", "4", name}, dir.path()).exit_code, 0);
  const std::vector<PngChunk> chunks = ChunksOf(ReadFileBytes(dir / "w.png"));
  ASSERT_EQ(chunks.size(), 5u);
  ASSERT_EQ(chunks[2].type, "IDAT");
  const std::vector<std::string> units = {"--cell-size", "1", "--height-range", "0..400", "--threads", "4"};
  const auto mesh = [&](const std::string& map, std::string& ply) {
    std::vector<std::string> args = {map, "out.ply", "plyb"};
    args.insert(args.end(), units.begin(), units.end());
    if (map.ends_with(".r16")) args.insert(args.end(), {"--size", "320x240"});
    std::filesystem::remove(dir / "out.ply");
    const RunResult run = Run(args);
    ply = ReadFileBytes(dir / "out.ply");
    return run;
  };
  std::string twin;
  ASSERT_EQ(mesh("w.r16", twin).exit_code, 0);
  ASSERT_GT(twin.size(), 1000000u);

  const auto split = [](std::vector<PngChunk> cut, size_t chunk, size_t at) {
    PngChunk rest{"IDAT", cut[chunk].data.substr(at)};
    cut[chunk].data.resize(at);
    cut.insert(cut.begin() + static_cast<ptrdiff_t>(chunk) + 1, rest);
    return cut;
  };
  std::vector<PngChunk> every_band_split = chunks;
  for (size_t c = every_band_split.size() - 2; c >= 1; --c)
    if (every_band_split[c].type == "IDAT") every_band_split = split(every_band_split, c, every_band_split[c].data.size() / 2);
  const struct {
    const char* what;
    std::vector<PngChunk> chunks;
  } whole[] = {
      {"as written", chunks},
      {"the first band in two chunks", split(chunks, 1, chunks[1].data.size() / 3)},
      {"every band in two chunks", every_band_split},
      {"an empty chunk before the check", split(chunks, 2, chunks[2].data.size())},
  };
  for (const auto& c : whole) {
    WriteFileBytes(dir / "m.png", PngOf(c.chunks));
    std::string ply;
    const RunResult run = mesh("m.png", ply);
    EXPECT_EQ(run.exit_code, 0) << c.what << ": " << run.console;
    EXPECT_TRUE(ply == twin) << c.what;
  }

  std::vector<PngChunk> flipped = chunks, check = chunks;
  flipped[2].data[flipped[2].data.size() / 2] ^= 0x10;
  check[3].data[3] ^= 1;
  std::string bad_crc = PngOf(chunks);
  const size_t second_crc = 8 + 25 + 12 + chunks[1].data.size() + 8 + chunks[2].data.size();
  bad_crc[second_crc] ^= 1;
  std::string bad_end = PngOf(chunks);
  bad_end.back() ^= 1;
  const struct {
    const char* what;
    std::string png;
  } damaged[] = {
      {"a byte of the second band", PngOf(flipped)},
      {"the stream's check", PngOf(check)},
      {"the second band's CRC", bad_crc},
      {"the CRC of IEND", bad_end},
      {"the last band left out", PngOf({chunks[0], chunks[1], chunks[3], chunks[4]})},
  };
  for (const auto& c : damaged) {
    WriteFileBytes(dir / "m.png", c.png);
    WriteFileBytes(dir / "out.ply", "old");
    std::vector<std::string> args = {"m.png", "out.ply", "plyb"};
    args.insert(args.end(), units.begin(), units.end());
    const RunResult run = Run(args, Keys("y"));
    EXPECT_EQ(run.exit_code, 1) << c.what;
    EXPECT_EQ(run.console, "Error reading input file!\r\n") << c.what;
    EXPECT_EQ(ReadFileBytes(dir / "out.ply"), "old") << c.what;
  }

  // Eight-bit samples, beside the same map in one stream as ImageMagick
  // writes it.
  ASSERT_EQ(RunTool("kolmworld", {"--size", "1024x768", "--seed", "4", "--depth", "8", "b.png"}, dir.path()).exit_code,
            0);
  ASSERT_GT(ChunksOf(ReadFileBytes(dir / "b.png")).size(), 6u);
  ASSERT_EQ(Capture("cd '" + dir.path() + "' && convert b.png -depth 8 -define png:color-type=0 one.png && echo ok"),
            "ok\n");
  std::string bands, one;
  for (const auto& [map, ply] : {std::pair<const char*, std::string*>{"b.png", &bands}, {"one.png", &one}}) {
    std::filesystem::remove(dir / "out.ply");
    const RunResult run = Run({map, "out.ply", "plyb", "--max-error", "1", "--cell-size", "1", "--height-range",
                               "0..255", "--threads", "4"});
    EXPECT_EQ(run.exit_code, 0) << map << ": " << run.console;
    *ply = ReadFileBytes(dir / "out.ply");
  }
  EXPECT_GT(bands.size(), 100000u);
  EXPECT_TRUE(bands == one);
}

// A GeoTIFF or a mosaic whose place is not in metres (in degrees, or turned
// off north up) is refused by every tool that reads maps, with one line
// that says how gdalwarp makes it one, and nothing is written; what
// gdalwarp makes as told is taken.
TEST_F(KolmexportMap, MapsNotInMetresAreRefusedByEveryReader) {
  ASSERT_TRUE(Installed("/usr/bin/gdalwarp"));
  ASSERT_EQ(RunTool("kolmworld", {"--size", "33x33", "--depth", "32f", "--srs", "EPSG:32633", "--origin",
                                  "500000,5000000", "m.tif"},
                    dir.path()).exit_code, 0);
  WriteFileBytes(dir / "turned.vrt",
                 "<VRTDataset rasterXSize=\"33\" rasterYSize=\"33\">\n"
                 "  <SRS>EPSG:32633</SRS>\n"
                 "  <GeoTransform>500000, 8.66, 5, 5000000, 5, -8.66</GeoTransform>\n"
                 "  <VRTRasterBand dataType=\"Float32\" band=\"1\">\n"
                 "    <SimpleSource><SourceFilename relativeToVRT=\"1\">m.tif</SourceFilename>"
                 "<SourceBand>1</SourceBand></SimpleSource>\n"
                 "  </VRTRasterBand>\n"
                 "</VRTDataset>\n");
  ASSERT_EQ(ClientOutput(dir.path(), "gdal_translate -q -a_srs EPSG:4326 -a_ullr 15 45 15.0033 44.9967 m.tif deg.tif "
                                     "&& gdal_translate -q turned.vrt turned.tif && echo ok"),
            "ok\n");
  const std::string degrees = "[infile] is in degrees: reproject it to metres first (gdalwarp -t_srs EPSG:<UTM zone>)!";
  const std::string turned = "[infile] is rotated: turn it north up first (gdalwarp without -t_srs)!";
  const struct {
    const char* map;
    const std::string& message;
    const char* fixed;  // gdalwarp's options that make it a map in metres
  } maps[] = {{"deg.tif", degrees, "-t_srs EPSG:32633"}, {"turned.tif", turned, ""}, {"turned.vrt", turned, ""}};
  const struct {
    const char* tool;
    std::vector<std::string> outputs;
  } tools[] = {{"kolmview", {"o.png", "gray", "1"}}, {"kolmexport", {"o.stl", "stlb"}}, {"kolmerode", {"o.tif"}}};
  for (const auto& m : maps) {
    for (const auto& t : tools) {
      std::vector<std::string> args = {m.map};
      args.insert(args.end(), t.outputs.begin(), t.outputs.end());
      const std::set<std::string> files = FilesIn(dir.path());
      RunResult run = RunTool(t.tool, args, dir.path());
      EXPECT_EQ(run.exit_code, 1) << t.tool << " " << m.map;
      EXPECT_EQ(run.console, m.message + "\r\n") << t.tool << " " << m.map;
      EXPECT_EQ(FilesIn(dir.path()), files) << t.tool << " " << m.map;
    }
    std::string warped = m.map;
    std::replace(warped.begin(), warped.end(), '.', '_');
    warped += "_warped.tif";
    ASSERT_EQ(ClientOutput(dir.path(), std::string("gdalwarp -q ") + m.fixed + " " + m.map + " " + warped + " && echo ok"),
              "ok\n");
    for (const auto& t : tools) {
      std::vector<std::string> args = {warped};
      args.insert(args.end(), t.outputs.begin(), t.outputs.end());
      RunResult run = RunTool(t.tool, args, dir.path());
      EXPECT_EQ(run.exit_code, 0) << t.tool << " " << warped << ": " << run.console;
      std::filesystem::remove(dir / t.outputs[0]);
    }
  }
}

// Refused with one line before any file is looked at; the options of a
// map are refused for a scene.
TEST_F(KolmexportMap, OptionsThatDoNotGoTogether) {
  World("w.png", 20, 20, 1);
  WriteFileBytes(dir / "s.asc", "not read");
  ASSERT_EQ(RunTool("kolmworld", {"--size", "20x20", "w.tif"}, dir.path()).exit_code, 0);
  ASSERT_EQ(RunTool("kolmworld", {"--size", "20x20", "w.exr"}, dir.path()).exit_code, 0);
  WriteFileBytes(dir / "w.vrt", "not read");
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"w.png", "--tile", "0,0"}, "--tile and --tiles need --tile-size!"},
      {{"w.png", "--tile-size", "8"}, "--tile-size needs --tile or --tiles!"},
      {{"w.png", "--tile-size", "8", "--tile", "0,0", "--tiles", "0..1,0..0"}, "--tile and --tiles exclude each other!"},
      {{"w.png", "--tile-size", "0", "--tile", "0,0"}, "--tile-size parameter error!"},
      {{"w.png", "--tile-size", "8", "--tile", "0"}, "--tile parameter error!"},
      {{"w.png", "--tile-size", "8", "--tiles", "1..0,0..0"}, "--tiles parameter error!"},
      {{"w.png", "--tile-size", "8", "--tiles", "0..3,0..0"}, "--tiles parameter error!"},
      {{"w.png", "--cell-size", "0"}, "--cell-size parameter error!"},
      {{"w.png", "--height-range", "5..1"}, "--height-range parameter error!"},
      {{"w.png", "--size", "1x5"}, "--size parameter error!"},
      {{"w.png", "--threads", "0"}, "--threads parameter error!"},
      {{"s.asc", "--cell-size", "2"}, "--cell-size needs a map as [infile]!"},
      {{"s.asc", "--texture", "relief"}, "--texture relief needs a map as [infile]!"},
      {{"s.asc", "--max-error", "1", "--tile-size", "8"}, "--tile-size needs a map as [infile]!"},
      {{"w.tif", "--cell-size", "3"}, "[infile] has its own units: leave out --cell-size!"},
      {{"w.tif", "--height-range", "0..100"}, "[infile] has its own units: leave out --height-range!"},
      {{"w.vrt", "--cell-size=3", "--tile-size", "8", "--tile", "0,0"}, "[infile] has its own units: leave out --cell-size!"},
      {{"w.exr", "--height-range", "0..100"}, "[infile] has its own units: leave out --height-range!"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {c.args[0], "out.stl", "stlb"};
    args.insert(args.end(), c.args.begin() + 1, c.args.end());
    const RunResult run = Run(args);
    EXPECT_EQ(run.exit_code, 1) << c.message;
    EXPECT_EQ(run.console, std::string(c.message) + "\r\n");
  }
  EXPECT_EQ(FilesIn(dir.path()), (std::set<std::string>{"w.png", "s.asc", "w.tif", "w.exr", "w.vrt"}));
}

// A block of tiles into a folder that is not there yet makes the folder
// only with its first tile, and a run that fails on the way takes it back
// with the tiles it put there; a folder that was there stays with what it
// held and the tiles written before the failure.
TEST_F(KolmexportMap, ABlockThatFailsLeavesNoFolderItMade) {
  // The east half is holes: tile 0,0 is a surface, tile 1,0 none.
  const std::vector<float> heights =
      FloatHeights(17, 9, [](int c, int r) { return c > 8 ? -9999.0f : 10.0f + c + r; });
  ASSERT_TRUE(FloatGeoTiff(dir.path(), "half.tif", 17, 9, heights, "-a_nodata -9999"));
  const std::vector<std::string> half = {"half.tif", "--tile-size", "8", "--tiles", "0..1,0..0"};
  const std::string holes = "[infile] holds only holes there, no surface!";
  std::filesystem::create_directory(dir / "kept");
  WriteFileBytes(dir / "kept/notes.txt", "mine");
  const struct {
    std::vector<std::string> map;
    const char* folder;
    const char* format;
    std::string message;
    std::set<std::string> left;  // in the folder afterwards; empty: no folder
  } cases[] = {
      {half, "new", "stlb", holes, {}},
      {half, "new/", "gltf2", holes, {}},
      {half, "kept", "stlb", holes, {"notes.txt", "tile_0_0.stl"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {c.map[0], c.folder, c.format};
    args.insert(args.end(), c.map.begin() + 1, c.map.end());
    const RunResult run = Run(args);
    EXPECT_EQ(run.exit_code, 1) << c.folder;
    EXPECT_EQ(run.console, c.message + "\r\n") << c.folder;
    const std::string folder = std::string(c.folder).substr(0, std::string(c.folder).find('/'));
    if (c.left.empty()) {
      EXPECT_FALSE(std::filesystem::exists(dir / folder)) << c.folder << ": " << ::testing::PrintToString(FilesIn(dir / folder));
    } else {
      EXPECT_EQ(FilesIn(dir / folder), c.left) << c.folder;
    }
  }
  EXPECT_EQ(FilesIn(dir.path()), (std::set<std::string>{"half.tif", "kept"}));
}

// The tiles of a block are meshed side by side and exported in turn: any
// number of threads gives the same files, byte for byte, and the same
// console.
TEST_F(KolmexportMap, TilesAreTheSameOnAnyThreads) {
  ASSERT_EQ(RunTool("kolmworld", {"--size", "97x65", "--seed", "4", "--depth", "16", "w.tif"}, dir.path()).exit_code,
            0);
  const std::vector<std::vector<std::string>> formats = {
      {"glb2", "--max-error", "1", "--texture", "relief"}, {"obj", "--max-error", "2"}, {"stlb"}};
  for (const std::vector<std::string>& format : formats) {
    std::vector<std::string> args = {"w.tif", "t1", format[0], "--tile-size", "24", "--tiles", "0..3,0..2"};
    args.insert(args.end(), format.begin() + 1, format.end());
    args.insert(args.end(), {"--threads", "1"});
    const RunResult one = Run(args);
    ASSERT_EQ(one.exit_code, 0) << format[0] << ": " << one.console;
    const std::set<std::string> names = FilesIn(dir / "t1");
    EXPECT_GE(names.size(), 12u) << format[0];
    for (const char* threads : {"3", "16"}) {
      const std::string folder = std::string("t") + threads;
      args[1] = folder;
      args.back() = threads;
      const RunResult run = Run(args);
      EXPECT_EQ(run.exit_code, 0) << format[0] << " " << threads;
      EXPECT_EQ(run.console, one.console) << format[0] << " " << threads;
      EXPECT_EQ(FilesIn(dir / folder), names) << format[0] << " " << threads;
      for (const std::string& name : names)
        EXPECT_TRUE(ReadFileBytes(dir / (folder + "/" + name)) == ReadFileBytes(dir / ("t1/" + name)))
            << format[0] << " " << threads << " " << name;
      std::filesystem::remove_all(dir / folder);
    }
    std::filesystem::remove_all(dir / "t1");
  }
}

// A tile that fails while the tiles after it are made and exported at the
// same time: the tiles before it are in place, none after it, and nothing
// of the run is left in the folder besides: a tile of holes, and a write
// past ulimit -f of the first tile while the short one at the east edge,
// which fits, is written.
TEST_F(KolmexportMap, AFailedTileAmongOthersInFlight) {
  // 45 columns in tiles of 8: tile 5 is 4 cells wide; columns 25 to 31
  // (all of tile 3's cells) are holes in holes.tif.
  ASSERT_TRUE(FloatGeoTiff(dir.path(), "whole.tif", 45, 9, FloatHeights(45, 9, [](int c, int r) {
                             return 10.0f + c + r;
                           }), "-a_nodata -9999"));
  ASSERT_TRUE(FloatGeoTiff(dir.path(), "holes.tif", 45, 9, FloatHeights(45, 9, [](int c, int r) {
                             return c > 24 && c < 32 ? -9999.0f : 10.0f + c + r;
                           }), "-a_nodata -9999"));
  const std::vector<std::string> block = {"--tile-size", "8", "--tiles", "0..5,0..0", "--threads", "6"};
  const auto old_folder = [&] {
    std::filesystem::remove_all(dir / "kept");
    std::filesystem::create_directory(dir / "kept");
    WriteFileBytes(dir / "kept/notes.txt", "mine");
    for (int c = 0; c < 6; ++c) WriteFileBytes(dir / ("kept/tile_" + std::to_string(c) + "_0.stl"), "old");
  };
  RunOptions small_files;
  small_files.file_size_limit = 4096;  // a full tile's 6484 bytes, the east one's 3284
  const struct {
    const char* map;
    RunOptions options;
    std::string message;
    int replaced;  // the tiles put in place before the failure
  } cases[] = {
      {"holes.tif", {}, "[infile] holds only holes there, no surface!", 3},
      {"whole.tif", small_files, "Error writing output file!", 0},
  };
  for (const auto& c : cases) {
    for (const bool folder_was_there : {false, true}) {
      if (folder_was_there) old_folder();
      std::vector<std::string> args = {c.map, folder_was_there ? "kept" : "new", "stlb"};
      args.insert(args.end(), block.begin(), block.end());
      RunOptions options = c.options;
      if (folder_was_there) options.input = "yyyyyy";  // to every tile's question
      const RunResult run = Run(args, options);
      EXPECT_EQ(run.exit_code, 1) << c.map << " " << folder_was_there;
      const std::string line = c.message + "\r\n";
      EXPECT_TRUE(run.console.ends_with(line) && run.console.find(line) == run.console.size() - line.size())
          << c.map << " " << folder_was_there << ": " << run.console;
      EXPECT_FALSE(std::filesystem::exists(dir / "new")) << c.map;
      if (!folder_was_there) continue;
      std::set<std::string> names = {"notes.txt"};
      for (int t = 0; t < 6; ++t) names.insert("tile_" + std::to_string(t) + "_0.stl");
      EXPECT_EQ(FilesIn(dir / "kept"), names) << c.map;
      for (int t = 0; t < 6; ++t)
        EXPECT_EQ(ReadFileBytes(dir / ("kept/tile_" + std::to_string(t) + "_0.stl")) != "old", t < c.replaced)
            << c.map << " tile " << t;
    }
  }
}

// A caller may leave SIGCHLD ignored (it is kept across exec); the system
// then reaps the tools' children itself. The export's child and the
// GeoTIFF's are still waited for and their ends read: the same files as
// without.
TEST_F(KolmexportMap, ChildrenAreWaitedForThoughTheCallerIgnoresThem) {
  World("w.png", 33, 33, 1);
  RunOptions ignoring;
  ignoring.ignored = {SIGCHLD};
  const struct {
    const char* tool;
    std::vector<std::string> args;  // the output first
  } runs[] = {
      {"kolmexport", {"o.glb", "w.png", "o.glb", "glb2"}},
      {"kolmexport", {"o.stl", "w.png", "o.stl", "stlb", "--max-error", "1"}},
      {"kolmworld", {"o.tif", "--size", "33x33", "o.tif"}},
  };
  for (const auto& r : runs) {
    const std::vector<std::string> args(r.args.begin() + 1, r.args.end());
    ASSERT_EQ(RunTool(r.tool, args, dir.path()).exit_code, 0) << r.args[0];
    const std::string expected = ReadFileBytes(dir / r.args[0]);
    std::filesystem::remove(dir / r.args[0]);
    const RunResult run = RunTool(r.tool, args, dir.path(), ignoring);
    EXPECT_EQ(run.exit_code, 0) << r.args[0] << ": " << run.console;
    EXPECT_TRUE(ReadFileBytes(dir / r.args[0]) == expected) << r.args[0];
    std::filesystem::remove(dir / r.args[0]);
  }
}

// A full grid larger than the memory the process may have is refused with
// the family's message before it is made, and nothing is left: no output,
// and no folder of a block of tiles.
TEST_F(KolmexportMap, GridBeyondMemoryIsRefused) {
#ifdef KOLM_SANITIZED
  GTEST_SKIP() << "the sanitizers' allocator does not run under an address-space limit";
#endif
  ASSERT_EQ(RunTool("kolmworld", {"--size", "2049x2049", "big.png"}, dir.path()).exit_code, 0);
  RunOptions options;
  options.memory_limit = 256L << 20;
  for (const std::vector<std::string>& output : std::vector<std::vector<std::string>>{
           {"big.glb", "glb2"}, {"tiles", "glb2", "--tile-size", "2048", "--tiles", "0..0,0..0"}}) {
    std::vector<std::string> args = {"big.png"};
    args.insert(args.end(), output.begin(), output.end());
    const RunResult run = Run(args, options);
    EXPECT_EQ(run.exit_code, 1) << output[0];
    EXPECT_EQ(run.console, "Not enough memory!\r\n") << output[0];
    EXPECT_EQ(FilesIn(dir.path()), std::set<std::string>{"big.png"}) << output[0];
  }
}

// The full grid of a 1025 x 1025 map in the formats kolmexport writes
// itself, within an address space of a few times the file: neither the
// export nor its read-back holds the file whole, nor a copy of the mesh.
TEST_F(KolmexportMap, OwnFormatsFitAFewTimesTheirFile) {
#ifdef KOLM_SANITIZED
  GTEST_SKIP() << "the sanitizers' allocator does not run under an address-space limit";
#endif
  ASSERT_EQ(RunTool("kolmworld", {"--size", "1025x1025", "map.png"}, dir.path()).exit_code, 0);
  const uint64_t faces = 2 * 1024 * 1024;
  RunOptions options;
  options.memory_limit = 300L << 20;
  // Where each file says how many faces it holds.
  const std::vector<std::pair<std::string, std::string>> formats = {
      {"stlb", ""},
      {"plyb", "element face " + std::to_string(faces) + "\n"},
      {"glb2", "\"count\":" + std::to_string(3 * faces) + ",\"type\":\"SCALAR\""},
      {"gltf2", "\"count\": " + std::to_string(3 * faces) + ",\n            \"type\": \"SCALAR\""}};
  for (const auto& [format, holds] : formats) {
    const std::string name = "big." + format;
    std::vector<std::string> args = {"map.png", name, format, "--threads", "1", "--texture", "relief"};
    args.insert(args.end(), kWorldUnits.begin(), kWorldUnits.end());
    const RunResult run = Run(args, options);
    ASSERT_EQ(run.exit_code, 0) << format << run.console;
    EXPECT_EQ(run.console, "Faces " + std::to_string(faces) + " before, " + std::to_string(faces) + " after\r\n");
    if (format == "stlb") EXPECT_EQ(Stl(name).corners.size(), 3 * faces);
    else EXPECT_NE(ReadFileBytes(dir / name).substr(0, 4096).find(holds), std::string::npos) << format;
    for (const std::string& file : FilesIn(dir.path()))
      if (file != "map.png") std::filesystem::remove(dir / file);
  }
}

// A file-size limit that cuts the export anywhere, whether the limit's
// signal ends the export or is ignored and the write fails: the family's
// message, the old file whole, nothing else left.
TEST_F(KolmexportMap, CutOutputKeepsTheOldFile) {
  World("map.png", 65, 33, 3);
  const std::string old = "an earlier export";
  for (const char* format : {"stlb", "plyb", "glb2", "gltf2"}) {
    std::vector<std::string> args = {"map.png", "m.out", format, "--texture", "relief"};
    args.insert(args.end(), kWorldUnits.begin(), kWorldUnits.end());
    std::filesystem::remove(dir / "m.out");
    ASSERT_EQ(Run(args).exit_code, 0) << format;
    const uint64_t whole = std::filesystem::file_size(dir / "m.out");
    for (const std::string& name : FilesIn(dir.path()))
      if (name != "map.png") std::filesystem::remove(dir / name);
    WriteFileBytes(dir / "m.out", old);
    for (const uint64_t limit : {uint64_t{100}, whole / 2, whole - 1})
      for (const bool ignored : {false, true}) {
        const std::string what = std::string(format) + " " + std::to_string(limit) + (ignored ? " ignored" : "");
        RunOptions options = Keys("y", static_cast<long>(limit));
        if (ignored) options.ignored = {SIGXFSZ};
        const RunResult run = Run(args, options);
        EXPECT_EQ(run.exit_code, 1) << what;
        EXPECT_EQ(run.console, Prompt("m.out") + "y\r\nError writing output file!\r\n") << what;
        EXPECT_EQ(ReadFileBytes(dir / "m.out"), old) << what;
        EXPECT_EQ(FilesIn(dir.path()), (std::set<std::string>{"map.png", "m.out"})) << what;
      }
  }
}

}  // namespace
