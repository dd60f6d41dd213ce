// kolmerode as users run it: maps of kolmworld and kolmmake eroded in a
// scratch folder, the files read back, the console bytes and exit codes.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/crc32.h"
#include "tests/fixtures.h"
#include "tests/map_fixtures.h"
#include "tests/tool_runner.h"

namespace {

constexpr double kStep = 2000.0 / 65535;  // metres of a 16-bit sample by default

std::vector<uint16_t> Samples(const std::string& r16) {
  std::vector<uint16_t> samples(r16.size() / 2);
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<uint16_t>(static_cast<uint8_t>(r16[2 * i]) | static_cast<uint8_t>(r16[2 * i + 1]) << 8);
  return samples;
}

std::string R16Of(const std::vector<uint16_t>& samples) {
  std::string bytes(2 * samples.size(), '\0');
  for (size_t i = 0; i < samples.size(); ++i) {
    bytes[2 * i] = static_cast<char>(samples[i] & 0xff);
    bytes[2 * i + 1] = static_cast<char>(samples[i] >> 8);
  }
  return bytes;
}

double Sum(const std::vector<uint16_t>& samples) {
  double sum = 0;
  for (const uint16_t s : samples) sum += s;
  return sum;
}

// The number after label in the report, in the report's unit.
double Reported(const std::string& console, const std::string& label) {
  const size_t at = console.find(label);
  if (at == std::string::npos) return -1;
  return std::atof(console.c_str() + at + label.size());
}

// A plane falling 0.7 m a sample east and 0.35 m south (a slope of 4.5
// degrees at 10 m), with bumps of up to a metre that repeat every 128
// samples, as 16-bit samples of 0..2000 m: ground whose water runs the same
// way everywhere and whose lines 128 apart are eroded alike.
std::vector<uint16_t> Plane(int width, int height) {
  constexpr int kRepeat = 128;
  std::vector<double> bumps(kRepeat * kRepeat);
  uint64_t state = 3;
  for (double& bump : bumps) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    bump = static_cast<double>(state >> 11) * 0x1p-53 * 2 - 1;
  }
  auto at = [&](int x, int y) { return bumps[static_cast<size_t>((y + kRepeat) % kRepeat) * kRepeat + (x + kRepeat) % kRepeat]; };
  std::vector<uint16_t> plane(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      double smooth = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) smooth += at(x % kRepeat + dx, y % kRepeat + dy) / 9;
      plane[static_cast<size_t>(y) * width + x] =
          static_cast<uint16_t>(std::lround((1500 - 0.7 * x - 0.35 * y + smooth) / kStep));
    }
  return plane;
}

// Minimum and Maximum of a map's band as gdalinfo -stats computes them.
std::pair<double, double> GdalRange(const std::string& dir, const std::string& name) {
  const std::string stats = ClientOutput(dir, "gdalinfo -stats " + name + " | grep -o 'Minimum=[^,]*, Maximum=[^,]*'");
  double low = NAN, high = NAN;
  if (std::sscanf(stats.c_str(), "Minimum=%lf, Maximum=%lf", &low, &high) != 2) ADD_FAILURE() << stats;
  return {low, high};
}

class Kolmerode : public testing::Test {
 protected:
  RunResult Run(const std::vector<std::string>& args) { return RunTool("kolmerode", args, dir.path()); }
  RunResult World(const std::vector<std::string>& args) { return RunTool("kolmworld", args, dir.path()); }
  std::string Bytes(const std::string& name) { return ReadFileBytes(dir / name); }
  ScratchDir dir;
};

TEST_F(Kolmerode, AnyNumberOfThreadsGivesTheSameBytes) {
  ASSERT_EQ(World({"--size", "700x431", "--seed", "4", "in.r16"}).exit_code, 0);
  std::string first;
  for (const char* threads : {"1", "2", "5", "16"}) {
    const RunResult run = Run({"--model", "droplets", "--threads", threads, "--thermal", "35", "--size", "700x431", "in.r16", "out.r16"});
    ASSERT_EQ(run.exit_code, 0) << run.console;
    const std::string bytes = Bytes("out.r16");
    if (first.empty()) first = bytes;
    EXPECT_TRUE(bytes == first) << threads << " threads";
    unlink((dir / "out.r16").c_str());
  }
  EXPECT_FALSE(first == Bytes("in.r16"));
}

// Four tiles eroded alone, and a block of them, are the eroded whole map
// sample for sample, their shared edges included.
TEST_F(Kolmerode, TwoByTwoTilesAreTheErodedWholeMap) {
  ASSERT_EQ(World({"--size", "769x769", "--seed", "11", "in.r16"}).exit_code, 0);
  ASSERT_EQ(Run({"--model", "droplets", "--thermal", "30", "in.r16", "whole.r16"}).exit_code, 0);
  const std::vector<uint16_t> whole = Samples(Bytes("whole.r16"));
  ASSERT_EQ(whole.size(), 769u * 769);
  const RunResult block = Run({"--model", "droplets", "--thermal", "30", "--tile-size", "256", "--tiles", "1..2,0..1", "--tile-format",
                               "r16", "in.r16", "block"});
  ASSERT_EQ(block.exit_code, 0) << block.console;
  for (int row = 0; row < 2; ++row)
    for (int column = 1; column < 3; ++column) {
      const RunResult run = Run({"--model", "droplets", "--thermal", "30", "--tile-size", "256", "--tile",
                                 std::to_string(column) + "," + std::to_string(row), "in.r16", "tile.r16"});
      ASSERT_EQ(run.exit_code, 0) << run.console;
      const std::vector<uint16_t> tile = Samples(Bytes("tile.r16"));
      ASSERT_EQ(tile.size(), 257u * 257);
      EXPECT_TRUE(Bytes("tile.r16") ==
                  Bytes("block/tile_" + std::to_string(column) + "_" + std::to_string(row) + ".r16"));
      size_t differing = 0;
      for (size_t y = 0; y < 257; ++y)
        for (size_t x = 0; x < 257; ++x)
          differing += tile[y * 257 + x] != whole[(256 * row + y) * 769 + 256 * column + x];
      EXPECT_EQ(differing, 0u) << "tile " << column << "," << row;
      unlink((dir / "tile.r16").c_str());
    }
}

// kolmworld's block of GeoTIFF tiles, read through its mosaic: a tile
// eroded from the mosaic, which reads only the window it needs, is that
// part of the mosaic eroded whole, in GDAL's eyes too, and lies in its place.
TEST_F(Kolmerode, ATileOfAMosaicIsThatPartOfTheMosaicErodedWhole) {
  ASSERT_TRUE(Installed("/usr/bin/gdalinfo"));
  ASSERT_TRUE(Installed("/usr/bin/gdal_translate"));
  ASSERT_EQ(World({"--tile-size", "256", "--tiles", "0..2,0..2", "--seed", "9", "world"}).exit_code, 0);
  const RunResult whole = Run({"--model", "droplets", "--thermal", "20", "world/mosaic.vrt", "whole.tif"});
  ASSERT_EQ(whole.exit_code, 0) << whole.console;
  const RunResult tile = Run({"--model", "droplets", "--thermal", "20", "--tile-size", "256", "--tile", "2,1", "world/mosaic.vrt", "tile.tif"});
  ASSERT_EQ(tile.exit_code, 0) << tile.console;
  ClientOutput(dir.path(), "gdal_translate -q -srcwin 512 256 257 257 whole.tif cut.tif");
  const std::string cut = ClientOutput(dir.path(), "gdalinfo -checksum cut.tif | grep -E 'Checksum|Origin'");
  ASSERT_NE(cut.find("Checksum="), std::string::npos) << cut;
  EXPECT_EQ(ClientOutput(dir.path(), "gdalinfo -checksum tile.tif | grep -E 'Checksum|Origin'"), cut);
  EXPECT_NE(ClientOutput(dir.path(), "gdalinfo -checksum world/tile_2_1.tif | grep Checksum"),
            ClientOutput(dir.path(), "gdalinfo -checksum tile.tif | grep Checksum"));
}

// Pixels of 10 x 5 m come out 10 x 5 m, in GDAL's eyes: a GeoTIFF's
// geotransform, and a block's PNG tiles' world files and its mosaic.
TEST_F(Kolmerode, CellsThatAreNotSquareStaySo) {
  ASSERT_TRUE(Installed("/usr/bin/gdalinfo"));
  const std::vector<float> heights = FloatHeights(33, 21, [](int c, int r) { return 300.0f + 5.0f * c - 2.0f * r; });
  ASSERT_TRUE(FloatGeoTiff(dir.path(), "r.tif", 33, 21, heights, "-a_ullr 1000 5105 1330 5000 -a_srs EPSG:32633"));
  const std::string place = ClientOutput(dir.path(), "gdalinfo r.tif | grep -E '^(Origin|Pixel Size)'");
  ASSERT_EQ(place, "Origin = (1000.000000000000000,5105.000000000000000)\n"
                   "Pixel Size = (10.000000000000000,-5.000000000000000)\n");
  const RunResult run = Run({"--model", "droplets", "--droplets", "0.2", "r.tif", "o.tif"});
  ASSERT_EQ(run.exit_code, 0) << run.console;
  EXPECT_EQ(ClientOutput(dir.path(), "gdalinfo o.tif | grep -E '^(Origin|Pixel Size)'"), place);
  const RunResult block = Run({"--model", "droplets", "--droplets", "0.2", "--depth", "16", "--tile-size", "16", "--tiles", "0..1,0..0",
                               "--tile-format", "png", "r.tif", "block"});
  ASSERT_EQ(block.exit_code, 0) << block.console;
  EXPECT_EQ(ClientOutput(dir.path(), "gdalinfo block/mosaic.vrt | grep -E '^(Origin|Pixel Size)'"), place);
  EXPECT_EQ(ClientOutput(dir.path(), "gdalinfo block/tile_1_0.png | grep -E '^(Origin|Pixel Size)'"),
            "Origin = (1160.000000000000000,5105.000000000000000)\n"
            "Pixel Size = (10.000000000000000,-5.000000000000000)\n");
}

// Holes (nodata) stay holes: no sample of the output at a hole is a height,
// none elsewhere is one, and each format's file says so to GDAL: NaN in a
// float GeoTIFF, 0 in a 16-bit one, a PNG's transparent gray, a raw tile's
// ENVI header. Disabled until the engine takes a hole in (FixedOfMetres of
// NaN, kFixedHole) and leaves it alone.
TEST_F(Kolmerode, HolesStayHoles) {
  ASSERT_TRUE(Installed("/usr/bin/gdalinfo"));
  const auto hole = [](int c, int r) {
    return (c >= 10 && c < 14 && r >= 10 && r < 14) || (r == 0 && c < 6) || c == 30;
  };
  const std::vector<float> heights = FloatHeights(33, 33, [&](int c, int r) {
    return hole(c, r) ? -9999.0f : 300.0f + 40 * std::sin(c * 0.3f) * std::cos(r * 0.2f);
  });
  ASSERT_TRUE(FloatGeoTiff(dir.path(), "h.tif", 33, 33, heights, "-a_nodata -9999 -a_ullr -5 325 325 -5"));
  const struct {
    std::vector<std::string> args;
    const char* outfile;
    const char* output;  // the file written
    const char* nodata;
  } cases[] = {{{"--model", "droplets", "--droplets", "2", "--thermal", "30"}, "o.tif", "o.tif", "NoData Value=nan"},
               {{"--depth", "16"}, "o16.tif", "o16.tif", "NoData Value=0"},
               {{"--depth", "16"}, "o.png", "o.png", "NoData Value=0"},
               {{"--depth", "16", "--tile-size", "32", "--tiles", "0..0,0..0", "--tile-format", "r16"}, "block",
                "block/tile_0_0.r16", "NoData Value=0"}};
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"h.tif", c.outfile});
    const RunResult run = Run(args);
    ASSERT_EQ(run.exit_code, 0) << c.output << run.console;
    const std::string info = ClientOutput(dir.path(), std::string("gdalinfo -stats ") + c.output);
    EXPECT_NE(info.find(c.nodata), std::string::npos) << c.output << info;
    // The lowest sample: a float's metres, or a whole number's value, which
    // is never the holes' 0.
    const double lowest = std::atof(info.c_str() + info.find("Minimum=") + 8);
    EXPECT_GE(lowest, c.args[0] == "--depth" ? 1 : 200) << c.output << info;
    // The holes, read by GDAL as nodata, are those of the input.
    ClientOutput(dir.path(), std::string("gdal_translate -q -ot Float32 -a_nodata none -of ENVI ") + c.output +
                                 " samples.bil");
    const std::string samples = Bytes("samples.bil");
    ASSERT_EQ(samples.size(), 33u * 33 * 4) << c.output;
    for (int r = 0; r < 33; ++r)
      for (int col = 0; col < 33; ++col) {
        float v;
        std::memcpy(&v, samples.data() + 4 * (static_cast<size_t>(r) * 33 + col), 4);
        const bool is_hole = std::string(c.nodata).find("nan") != std::string::npos ? std::isnan(v) : v == 0;
        ASSERT_EQ(is_hole, hole(col, r)) << c.output << " " << col << "," << r << " " << v;
      }
  }
}

// What the water takes it lays down again: the heights' sum changes only by
// what was carried off the edge, within the rounding to whole samples.
TEST_F(Kolmerode, WhatIsTakenIsLaidDownAgain) {
  ASSERT_EQ(World({"--size", "600x400", "--seed", "2", "in.r16"}).exit_code, 0);
  const RunResult run = Run({"--model", "droplets", "--droplets", "2", "--thermal", "30", "--size", "600x400", "in.r16", "out.r16"});
  ASSERT_EQ(run.exit_code, 0) << run.console;
  const double cell = 10 * 10;
  const double moved = Reported(run.console, "Material moved: ") / cell;
  const double lost = Reported(run.console, "Carried off the edge: ") / cell;
  const std::vector<uint16_t> before = Samples(Bytes("in.r16")), after = Samples(Bytes("out.r16"));
  const double change = (Sum(after) - Sum(before)) * kStep;
  // The rounding of 240000 samples, four times its deviation.
  const double rounding = 4 * kStep * std::sqrt(240000 / 12.0);
  EXPECT_GT(moved, 1000 * rounding) << run.console;
  EXPECT_NEAR(change, -lost, rounding + 1) << run.console;
}

// A cone of 400 m on flat ground: cut deepest on its flanks, the material
// laid down at its foot.
TEST_F(Kolmerode, AConeErodesIntoGulliesOnItsFlanks) {
  const int side = 161;
  const double radius = 60, centre = 80;
  std::vector<uint16_t> cone(static_cast<size_t>(side) * side);
  auto distance = [&](int x, int y) { return std::hypot(x - centre, y - centre) / radius; };
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x)
      cone[static_cast<size_t>(y) * side + x] =
          static_cast<uint16_t>(std::lround(std::max(0.0, 1 - distance(x, y)) * 400 / kStep));
  WriteFileBytes(dir / "cone.r16", R16Of(cone));
  const RunResult run = Run({"--model", "droplets", "--droplets", "4", "cone.r16", "eroded.r16"});
  ASSERT_EQ(run.exit_code, 0) << run.console;
  const std::vector<uint16_t> eroded = Samples(Bytes("eroded.r16"));
  double deepest = 0, deepest_at = 0, flank_change = 0, foot_change = 0;
  int flank = 0, foot = 0;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      const size_t i = static_cast<size_t>(y) * side + x;
      const double change = (static_cast<double>(eroded[i]) - cone[i]) * kStep;
      const double r = distance(x, y);
      if (change < deepest) {
        deepest = change;
        deepest_at = r;
      }
      if (r > 0.2 && r < 0.6) {
        flank_change += change;
        ++flank;
      } else if (r > 0.85 && r < 1.2) {
        foot_change += change;
        ++foot;
      }
    }
  EXPECT_LT(deepest, -5.0);
  EXPECT_GT(deepest_at, 0.1);
  EXPECT_LT(deepest_at, 0.8);
  EXPECT_LT(flank_change / flank, -5.0);
  EXPECT_GT(foot_change / foot, 5.0);
  // Gullies: along a circle round the flank the cut varies from sample to
  // sample rather than lowering the ring evenly.
  int deep = 0, shallow = 0;
  for (int a = 0; a < 720; ++a) {
    const double angle = a * 3.14159265358979 / 360;
    const int x = static_cast<int>(std::lround(centre + 0.4 * radius * std::cos(angle)));
    const int y = static_cast<int>(std::lround(centre + 0.4 * radius * std::sin(angle)));
    const size_t i = static_cast<size_t>(y) * side + x;
    const double change = (static_cast<double>(eroded[i]) - cone[i]) * kStep;
    deep += change < 1.3 * flank_change / flank;
    shallow += change > flank_change / flank / 1.3;
  }
  EXPECT_GT(deep, 10);
  EXPECT_GT(shallow, 10);
}

// Water lowers and fills: at every count of droplets the manual allows the
// heights stay within the input's, and what runs off the edge is no more
// than the map held above its lowest sample.
TEST_F(Kolmerode, HeightsStayWithinTheInputsRangeAtAnyCountOfDroplets) {
  ASSERT_TRUE(Installed("/usr/bin/gdalinfo"));
  ASSERT_EQ(World({"--size", "65x65", "--seed", "3", "--depth", "32f", "in.tif"}).exit_code, 0);
  const auto [low, high] = GdalRange(dir.path(), "in.tif");
  const std::string sum = ClientOutput(dir.path(), "gdalinfo -stats in.tif | grep -o 'Mean=[^,]*'");
  const double above_lowest = (std::atof(sum.c_str() + 5) - low) * 65 * 65 * 10 * 10;
  for (const char* droplets : {"0", "1", "5", "20", "100"}) {
    const RunResult run = Run({"--model", "droplets", "--droplets", droplets, "in.tif", "out.tif"});
    ASSERT_EQ(run.exit_code, 0) << run.console;
    const auto [out_low, out_high] = GdalRange(dir.path(), "out.tif");
    EXPECT_GE(out_low, low - 1e-3) << droplets << " droplets";
    EXPECT_LE(out_high, high + 1e-3) << droplets << " droplets";
    EXPECT_LE(Reported(run.console, "Carried off the edge: "), above_lowest) << run.console;
    unlink((dir / "out.tif").c_str());
    unlink((dir / "out.tif.aux.xml").c_str());
  }
  // kolmworld's --erode is the same engine.
  ASSERT_EQ(World({"--erode", "--model", "droplets", "--droplets", "20", "--size", "65x65", "--seed", "3", "--depth", "32f", "out.tif"})
                .exit_code,
            0);
  const auto [world_low, world_high] = GdalRange(dir.path(), "out.tif");
  EXPECT_GE(world_low, low - 1e-3);
  EXPECT_LE(world_high, high + 1e-3);
}

// The map's edge keeps its heights, the base level water runs off to: it
// neither grows nor sinks, and the ground by the edges the water leaves
// over is worn as the ground within, not cut below the edge or heaped on it.
TEST_F(Kolmerode, TheMapsEdgeIsTheBaseLevelWaterRunsOffTo) {
  const int side = 129;
  const std::vector<uint16_t> plane = Plane(side, side);
  WriteFileBytes(dir / "plane.r16", R16Of(plane));
  const RunResult run = Run({"--model", "droplets", "--droplets", "20", "plane.r16", "out.r16"});
  ASSERT_EQ(run.exit_code, 0) << run.console;
  const std::vector<uint16_t> out = Samples(Bytes("out.r16"));
  ASSERT_EQ(out.size(), plane.size());
  size_t edge_changed = 0;
  double by_edge = 0, within = 0;
  int by_edge_count = 0, within_count = 0;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      const size_t i = static_cast<size_t>(y) * side + x;
      const double change = (static_cast<double>(out[i]) - plane[i]) * kStep;
      const int to_edge = std::min({x, y, side - 1 - x, side - 1 - y});
      const int to_east_or_south = std::min(side - 1 - x, side - 1 - y);
      if (to_edge == 0) {
        edge_changed += out[i] != plane[i];
      } else if (to_east_or_south < 8) {
        by_edge += change;
        ++by_edge_count;
      } else if (to_edge >= 24) {
        within += std::abs(change);
        ++within_count;
      }
    }
  EXPECT_EQ(edge_changed, 0u);
  EXPECT_LT(std::abs(by_edge / by_edge_count), 2 * within / within_count) << run.console;
}

// The blocks' edges leave no seam: the mean change along a block's edge,
// less that of the lines three samples either side, is that of a line
// midway between the blocks' edges, on the same ground, within 5 cm over a
// few runs (a run's own scatter is about as much), and within 15 cm for
// one run of more droplets.
TEST_F(Kolmerode, TheBlocksLeaveNoSeam) {
  auto seam = [&](int width, int height, const std::string& droplets, const std::string& seed) {
    const std::vector<uint16_t> plane = Plane(width, height);
    WriteFileBytes(dir / "plane.r16", R16Of(plane));
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const RunResult run = Run({"--model", "droplets", "--droplets", droplets, "--seed", seed, "--size", size, "plane.r16", "out.r16"});
    EXPECT_EQ(run.exit_code, 0) << run.console;
    const std::vector<uint16_t> out = Samples(Bytes("out.r16"));
    unlink((dir / "out.r16").c_str());
    if (out.size() != plane.size()) return 1e9;
    auto line = [&](int at, bool column) {
      const int length = column ? height : width;
      double sum = 0;
      for (int along = 8; along < length - 8; ++along) {
        const size_t i = column ? static_cast<size_t>(along) * width + at : static_cast<size_t>(at) * width + along;
        sum += (static_cast<double>(out[i]) - plane[i]) * kStep;
      }
      return sum / (length - 16);
    };
    auto step = [&](int at, bool column) { return line(at, column) - (line(at - 3, column) + line(at + 3, column)) / 2; };
    // Lines on the blocks' edges, at 256, 512, ..., and midway, at 128, 384, ...
    double edges = 0, midway = 0;
    int edge_lines = 0, midway_lines = 0;
    for (const bool column : {true, false})
      for (int at = 128; at < (column ? width : height) - 8; at += 128) {
        if (at % 256 == 0) {
          edges += step(at, column);
          ++edge_lines;
        } else {
          midway += step(at, column);
          ++midway_lines;
        }
      }
    return edges / edge_lines - midway / midway_lines;
  };
  double mean = 0;
  for (const char* seed : {"0", "1", "2", "3"}) mean += seam(385, 1025, "1", seed) / 4;
  EXPECT_LT(std::abs(mean), 0.05);
  EXPECT_LT(std::abs(seam(385, 513, "5", "0")), 0.15);
}

// A raw map in a file is read in bands of rows; from a FIFO it is read
// whole: the same map either way.
TEST_F(Kolmerode, ARawMapErodesTheSameFromAFifo) {
  ASSERT_EQ(World({"--size", "600x300", "in.r16"}).exit_code, 0);
  ASSERT_EQ(Run({"--size", "600x300", "in.r16", "file.r16"}).exit_code, 0);
  ASSERT_EQ(mkfifo((dir / "fifo.r16").c_str(), 0644), 0);
  std::thread writer([&] {
    const int fd = open((dir / "fifo.r16").c_str(), O_WRONLY | O_CLOEXEC);
    if (fd >= 0) WriteAllTo(fd, Bytes("in.r16"));
    if (fd >= 0) close(fd);
  });
  const RunResult run = Run({"--size", "600x300", "fifo.r16", "piped.r16"});
  writer.join();
  ASSERT_EQ(run.exit_code, 0) << run.console;
  EXPECT_TRUE(Bytes("piped.r16") == Bytes("file.r16"));
}

TEST_F(Kolmerode, AFlatMapStaysFlat) {
  WriteFileBytes(dir / "flat.r16", R16Of(std::vector<uint16_t>(300 * 300, 31000)));
  const RunResult run = Run({"--model", "droplets", "--droplets", "10", "--thermal", "10", "flat.r16", "out.r16"});
  ASSERT_EQ(run.exit_code, 0) << run.console;
  EXPECT_TRUE(Bytes("out.r16") == Bytes("flat.r16"));
}

// The most that a pair of the eight neighbours of a side x side map of
// 16-bit samples, cell metres apart, rises above the talus, in metres; and
// how many rise above it by more than one sample's rounding (the fixed unit
// of the heights and the step of the output's samples).
double MostOverTalus(const std::vector<uint16_t>& h, int side, double cell, double degrees, size_t& beyond_rounding) {
  const double talus = std::tan(degrees * M_PI / 180) * cell;
  double most = -1e9;
  beyond_rounding = 0;
  for (int y = 0; y + 1 < side; ++y)
    for (int x = 0; x < side; ++x)
      for (const auto& [dx, dy] : {std::pair{1, 0}, std::pair{0, 1}, std::pair{1, 1}, std::pair{-1, 1}}) {
        if (x + dx < 0 || x + dx >= side) continue;
        const size_t i = static_cast<size_t>(y) * side + x, n = static_cast<size_t>(y + dy) * side + x + dx;
        const double excess = std::abs(static_cast<double>(h[i]) - h[n]) * kStep -
                              talus * (dx != 0 && dy != 0 ? std::sqrt(2.0) : 1.0);
        most = std::max(most, excess);
        beyond_rounding += excess > kStep + 1 / 4096.0 + 1e-9;
      }
  return most;
}

// A cone of 2000 m on 257 x 257 samples.
std::vector<uint16_t> Cone(int side, double radius) {
  std::vector<uint16_t> cone(static_cast<size_t>(side) * side);
  const double middle = (side - 1) / 2.0;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x)
      cone[static_cast<size_t>(y) * side + x] =
          static_cast<uint16_t>(std::lround(std::max(0.0, 1 - std::hypot(x - middle, y - middle) / radius) * 65535));
  return cone;
}

// The cone of 34 degrees cut by gullies with walls far steeper than 40
// degrees: thermal erosion at 40 brings every wall down to the talus, the
// valley heads below the top too, within one sample's rounding.
TEST_F(Kolmerode, ThermalErosionBringsTheSlopesDownToTheTalus) {
  const int side = 161;
  std::vector<uint16_t> cone(static_cast<size_t>(side) * side);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x)
      cone[static_cast<size_t>(y) * side + x] = static_cast<uint16_t>(
          std::lround(std::max(0.0, 1 - std::hypot(x - 80.0, y - 80.0) / 60) * 400 / kStep));
  WriteFileBytes(dir / "cone.r16", R16Of(cone));
  ASSERT_EQ(Run({"--model", "droplets", "--droplets", "4", "cone.r16", "gullies.r16"}).exit_code, 0);
  const RunResult run = Run({"--model", "droplets", "--droplets", "4", "--thermal", "40", "cone.r16", "out.r16"});
  ASSERT_EQ(run.exit_code, 0) << run.console;
  size_t steep_before, steep_after;
  EXPECT_GT(MostOverTalus(Samples(Bytes("gullies.r16")), side, 10, 40, steep_before), 10.0);
  EXPECT_LE(MostOverTalus(Samples(Bytes("out.r16")), side, 10, 40, steep_after), kStep + 1 / 4096.0 + 1e-9);
  EXPECT_GT(steep_before, 2000u);
  EXPECT_EQ(steep_after, 0u);
}

// A cone far steeper than the talus, 2000 m on 1 to 20 m cells (80 degrees
// on 1 m cells), settles to the talus at each angle, however far the
// material has to move: no pair of neighbours steeper than the talus by more
// than one sample's rounding, and the heights' sum changed only by what the
// water carried off the edge.
TEST_F(Kolmerode, ASteepConeSettlesToTheTalusAtEveryAngleAndCellSize) {
  const int side = 257;
  WriteFileBytes(dir / "cone.r16", R16Of(Cone(side, 110)));
  for (const auto& [cell, degrees] : {std::pair{"1", "35"}, std::pair{"1", "5"}, std::pair{"3", "60"},
                                      std::pair{"20", "20"}, std::pair{"0.5", "85"}}) {
    const RunResult run = Run({"--model", "droplets", "--thermal", degrees, "--cell-size", cell, "cone.r16", "out.r16"});
    ASSERT_EQ(run.exit_code, 0) << run.console;
    const std::vector<uint16_t> before = Samples(Bytes("cone.r16")), after = Samples(Bytes("out.r16"));
    size_t beyond;
    const double most = MostOverTalus(after, side, std::atof(cell), std::atof(degrees), beyond);
    EXPECT_EQ(beyond, 0u) << cell << " m, " << degrees << " degrees: " << most << " m over";
    const double area = std::atof(cell) * std::atof(cell);
    const double lost = Reported(run.console, "Carried off the edge: ") / area;
    const double rounding = 4 * kStep * std::sqrt(side * side / 12.0);
    EXPECT_NEAR((Sum(after) - Sum(before)) * kStep, -lost, rounding + 1) << cell << " m, " << degrees << " degrees";
    unlink((dir / "out.r16").c_str());
  }
}

// A tile of the cone, where the material slides from the top down past the
// tile and back, is the same part of the whole eroded cone, and as settled.
TEST_F(Kolmerode, ATileOfASettledConeIsThatPartOfTheWhole) {
  const int side = 257;
  WriteFileBytes(dir / "cone.r16", R16Of(Cone(side, 110)));
  ASSERT_EQ(Run({"--model", "droplets", "--thermal", "35", "--cell-size", "1", "cone.r16", "whole.r16"}).exit_code, 0);
  const RunResult run =
      Run({"--model", "droplets", "--thermal", "35", "--cell-size", "1", "--tile-size", "64", "--tile", "3,1", "cone.r16", "tile.r16"});
  ASSERT_EQ(run.exit_code, 0) << run.console;
  const std::vector<uint16_t> whole = Samples(Bytes("whole.r16")), tile = Samples(Bytes("tile.r16"));
  ASSERT_EQ(tile.size(), 65u * 65);
  size_t differing = 0;
  for (size_t y = 0; y < 65; ++y)
    for (size_t x = 0; x < 65; ++x) differing += tile[y * 65 + x] != whole[(64 + y) * side + 192 + x];
  EXPECT_EQ(differing, 0u);
  size_t beyond;
  MostOverTalus(tile, 65, 1, 35, beyond);
  EXPECT_EQ(beyond, 0u);
}

TEST_F(Kolmerode, TheFamilysMapErodesInItsOwnFormat) {
  ASSERT_FALSE(MakeUsageMap(dir.path()).empty());
  const RunResult run = Run({"--model", "droplets", "kolm1.klm", "kolm1e.klm"});
  ASSERT_EQ(run.exit_code, 0) << run.console;
  EXPECT_EQ(Bytes("kolm1e.klm").size(), 64000u);
  EXPECT_FALSE(Bytes("kolm1e.klm") == Bytes("kolm1.klm"));
  EXPECT_EQ(run.console.rfind("Droplets: 64000\r\nMaterial moved: ", 0), 0u) << run.console;
  EXPECT_NE(run.console.find(" m3\r\nCarried off the edge: "), std::string::npos) << run.console;
  // Off a terminal: the three lines of the report and nothing else.
  EXPECT_EQ(std::count(run.console.begin(), run.console.end(), '\n'), 3) << run.console;
  EXPECT_EQ(run.console.find('['), std::string::npos) << run.console;
}

// The output gets its format's depth, as kolmworld's does, whatever the
// input's: a GeoTIFF metres in floats for a GIS, a PNG or raw map 16 bits
// of a float input, the family's map its 8 bits of a 16-bit one.
TEST_F(Kolmerode, EachOutputFormatHasTheDepthItsUsersTake) {
  ASSERT_EQ(World({"--size", "65x65", "in.png"}).exit_code, 0);
  ASSERT_EQ(World({"--size", "65x65", "--depth", "32f", "in.tif"}).exit_code, 0);
  ASSERT_EQ(World({"--size", "320x200", "small.png"}).exit_code, 0);
  // A type as gdalinfo names it, or the bytes of a file without a header.
  for (const auto& [input, output, type, bytes] : {std::tuple{"in.png", "e.tif", "Type=Float32", 0},
                                                   std::tuple{"in.tif", "e.png", "Type=UInt16", 0},
                                                   std::tuple{"in.tif", "e.r16", "", 65 * 65 * 2},
                                                   std::tuple{"small.png", "e.klm", "", 64000}}) {
    const RunResult run = Run({input, output});
    ASSERT_EQ(run.exit_code, 0) << output << ": " << run.console;
    if (bytes != 0) {
      EXPECT_EQ(Bytes(output).size(), static_cast<size_t>(bytes)) << output;
      continue;
    }
    const std::string info = ClientOutput(dir.path(), std::string("gdalinfo ") + output);
    EXPECT_NE(info.find(type), std::string::npos) << output << "\n" << info;
    EXPECT_EQ(info.find("Scale:"), std::string::npos) << output << "\n" << info;
  }
}

// On a terminal the work shows the kit's bar, then the report; the output
// is a FIFO read slowly, so that the writing outlasts the bar's delay
// however fast the machine.
TEST_F(Kolmerode, ATerminalShowsTheBarThenTheReport) {
  setenv("TERM", "xterm", 1);
  ASSERT_EQ(World({"--size", "2049x2049", "in.r16"}).exit_code, 0);
  ASSERT_EQ(mkfifo((dir / "slow.r16").c_str(), 0644), 0);
  SlowFifoReader reader(dir / "slow.r16", std::chrono::milliseconds(25));
  PtyRun run("kolmerode", {"--model", "droplets", "--droplets", "0", "in.r16", "slow.r16"}, dir.path());
  ASSERT_TRUE(run.WaitFor("[y/n] ")) << run.output();
  ASSERT_TRUE(run.WaitForKeyRead());
  run.Type("y");
  EXPECT_EQ(run.Wait(), 0) << run.output();
  reader.Bytes();
  const std::string& output = run.output();
  const size_t bar = output.find(" samples ");
  ASSERT_NE(bar, std::string::npos) << output;
  const size_t report = output.find("Droplets: 0", bar);
  ASSERT_NE(report, std::string::npos) << output;
  EXPECT_NE(output.find("Material moved: 0 m3", report), std::string::npos) << output;
  EXPECT_NE(output.find("Carried off the edge: 0 m3", report), std::string::npos) << output;
}

uint32_t Crc(const std::string& bytes) { return Crc32(bytes.data(), bytes.size()); }

// The landscape is the default erosion of kolmerode and of kolmworld's
// world with edges; --model droplets, and a world without edges, give the
// droplets' bytes and report of before (the CRCs of their release).
TEST_F(Kolmerode, TheDefaultIsTheLandscapeAndTheDropletsKeepTheirBytes) {
  ASSERT_EQ(World({"--size", "200x150", "--seed", "5", "in.r16"}).exit_code, 0);
  ASSERT_EQ(Crc(Bytes("in.r16")), 0xdc500c4au);
  const RunResult droplets = Run({"--model", "droplets", "--size", "200x150", "--thermal", "30", "in.r16", "d.r16"});
  ASSERT_EQ(droplets.exit_code, 0) << droplets.console;
  EXPECT_EQ(Crc(Bytes("d.r16")), 0x6a2a198cu);
  EXPECT_EQ(droplets.console, "Droplets: 30000\r\nMaterial moved: 18574519 m3\r\nCarried off the edge: 3916519 m3\r\n");
  const RunResult landscape = Run({"--model", "landscape", "--size", "200x150", "--thermal", "30", "in.r16", "l.r16"});
  const RunResult plain = Run({"--size", "200x150", "--thermal", "30", "in.r16", "default.r16"});
  ASSERT_EQ(plain.exit_code, 0) << plain.console;
  EXPECT_TRUE(Bytes("default.r16") == Bytes("l.r16"));
  EXPECT_EQ(plain.console, landscape.console);
  EXPECT_EQ(plain.console.rfind("Steps: ", 0), 0u) << plain.console;
  EXPECT_FALSE(Bytes("default.r16") == Bytes("d.r16"));
  // kolmworld --erode: the same erosion of its noise.
  const std::vector<std::string> world = {"--erode", "--size", "200x150", "--seed", "5", "--thermal", "30"};
  auto eroded_world = [&](std::vector<std::string> args) {
    args.insert(args.begin(), world.begin(), world.end());
    const RunResult run = World(args);
    EXPECT_EQ(run.exit_code, 0) << run.console;
    return Bytes(args.back());
  };
  EXPECT_EQ(Crc(eroded_world({"--model", "droplets", "wd.r16"})), 0x20ab8730u);
  EXPECT_TRUE(eroded_world({"w.r16"}) == Bytes("default.r16"));
  // A world without edges: the droplets, as before.
  ASSERT_EQ(World({"--erode", "--seed", "5", "--tile-size", "64", "--tile", "3,2", "t.r16"}).exit_code, 0);
  EXPECT_EQ(Crc(Bytes("t.r16")), 0x9b0a6d93u);
}

// The landscape model on a raw map: a tile job reads the whole map and
// cuts its tile, the same samples as the whole's; the report says the
// steps and where the material went.
TEST_F(Kolmerode, LandscapeTileIsThePartOfTheWhole) {
  ASSERT_EQ(RunTool("kolmworld", {"--size", "97x81", "in.r16"}, dir.path()).exit_code, 0);
  const RunResult whole = Run({"--model", "landscape", "--years", "180000", "--size", "97x81", "in.r16", "out.r16"});
  ASSERT_EQ(whole.exit_code, 0) << whole.console;
  EXPECT_EQ(Reported(whole.console, "Steps: "), 3);
  EXPECT_GT(Reported(whole.console, "Cut by rivers: "), 0);
  EXPECT_GE(Reported(whole.console, "Laid down in lakes: "), 0);
  EXPECT_NE(whole.console.find("Carried off the edge: "), std::string::npos);
  const RunResult tile = Run({"--model", "landscape", "--years", "180000", "--size", "97x81", "--tile-size", "32",
                              "--tile", "1,1", "--threads", "3", "in.r16", "tile.r16"});
  ASSERT_EQ(tile.exit_code, 0) << tile.console;
  const std::vector<uint16_t> out = Samples(ReadFileBytes(dir / "out.r16"));
  const std::vector<uint16_t> part = Samples(ReadFileBytes(dir / "tile.r16"));
  ASSERT_EQ(part.size(), 33u * 33u);
  size_t differing = 0;
  for (size_t y = 0; y < 33; ++y)
    for (size_t x = 0; x < 33; ++x) differing += part[y * 33 + x] != out[(32 + y) * 97 + 32 + x];
  EXPECT_EQ(differing, 0u);
  EXPECT_FALSE(ReadFileBytes(dir / "out.r16") == ReadFileBytes(dir / "in.r16"));
}

TEST_F(Kolmerode, OptionsThatCannotBeMadeEndWithTheirMessage) {
  ASSERT_FALSE(MakeUsageMap(dir.path()).empty());
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--droplets", "101"}, "[droplets] parameter error!"},
      {{"--droplets", "-1"}, "[droplets] parameter error!"},
      {{"--thermal", "90"}, "[thermal] parameter error!"},
      {{"--thermal", "0.5"}, "[thermal] parameter error!"},
      {{"--carry", "x"}, "[carry] parameter error!"},
      {{"--erosion", "0"}, "[erosion] parameter error!"},
      {{"--inertia", "1"}, "[inertia] parameter error!"},
      {{"--seed", "4294967296"}, "[seed] parameter error!"},
      {{"--depth", "12"}, "[depth] parameter error!"},
      {{"--tile", "0,0"}, "--tile and --tiles need --tile-size!"},
      {{"--tile-size", "64"}, "--tile-size needs --tile or --tiles!"},
      {{"--tile-size", "64", "--tile", "4,0"}, "The tiles do not lie within INFILE's map!"},
      {{"--nonsense"}, "Unknown option --nonsense!"},
      {{"--t", "1"}, "Ambiguous option --t!"},
      {{"-o.png"}, "Unknown option -o.png!"},
      {{"--help=1"}, "[help] parameter error!"},
      {{"--masks", ""}, "[masks] parameter error!"},
  };
  for (const auto& c : cases) {
    // The options before the names and after them: the same line.
    for (const bool names_first : {false, true}) {
      std::vector<std::string> args = c.args;
      args.insert(names_first ? args.begin() : args.end(), {"kolm1.klm", "out.klm"});
      const RunResult run = Run(args);
      EXPECT_EQ(run.exit_code, 1) << c.message;
      EXPECT_EQ(run.console, Line(c.message)) << names_first;
      EXPECT_FALSE(PathExists(dir / "out.klm")) << c.message;
    }
  }
  const RunResult format = Run({"kolm1.klm", "out.bmp"});
  EXPECT_EQ(format.console, Line("Unknown OUTFILE format: use .png, .r16, .raw, .tif, .exr, .npy or .klm!"));
  const RunResult one = Run({"kolm1.klm"});
  EXPECT_EQ(one.exit_code, 1);
  EXPECT_EQ(one.console.rfind("Kolm Erode v1.0\r\n", 0), 0u);
  const RunResult help = Run({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.console.find("Usage: kolmerode [option...] INFILE OUTFILE\r\n"), std::string::npos);
}

// A map that does not decode whole is refused before anything is written.
TEST_F(Kolmerode, ADamagedInputEndsWithNothingWritten) {
  ASSERT_EQ(World({"--size", "100x80", "in.png"}).exit_code, 0);
  const std::string png = Bytes("in.png");
  WriteFileBytes(dir / "cut.png", png.substr(0, png.size() - 20));
  WriteFileBytes(dir / "odd.r16", std::string(2 * 100 * 80 + 1, '\1'));
  for (const char* input : {"cut.png", "odd.r16"}) {
    const RunResult run = Run({input, "out.r16"});
    EXPECT_EQ(run.exit_code, 1) << input;
    EXPECT_NE(run.console.find(std::string(input) == "cut.png" ? "Error reading input file!" : "needs --size"),
              std::string::npos)
        << run.console;
    EXPECT_EQ(FilesIn(dir.path()).count("out.r16"), 0u);
  }
}

// A block that does not lie within the map is refused before its folder is
// made, whether the map is read whole (PNG) or in bands (GeoTIFF, raw).
TEST_F(Kolmerode, ABlockOutsideTheMapLeavesNoFolder) {
  for (const char* input : {"in.png", "in.tif", "in.r16"}) {
    ASSERT_EQ(World({"--size", "257x257", input}).exit_code, 0);
    const RunResult run = Run({"--tile-size", "128", "--tiles", "0..2,0..0", input, "block"});
    EXPECT_EQ(run.exit_code, 1) << input;
    EXPECT_EQ(run.console, Line("The tiles do not lie within INFILE's map!")) << input;
    EXPECT_FALSE(PathExists(dir / "block")) << input;
  }
  const RunResult within = Run({"--tile-size", "128", "--tiles", "0..1,0..0", "in.png", "block"});
  ASSERT_EQ(within.exit_code, 0) << within.console;
  EXPECT_EQ(FilesIn(dir / "block"), (std::set<std::string>{"mosaic.vrt", "tile_0_0.tif", "tile_1_0.tif"}));
}

// A mosaic of a few hundred bytes that declares two billion samples a side
// is refused at once, by every tool that reads maps, as larger than the
// reader holds; the limit only keeps a run that would try to hold it short.
TEST_F(Kolmerode, AMosaicOfTwoBillionSamplesASideIsRefusedAtOnce) {
  ASSERT_EQ(World({"--size", "257x257", "in.tif"}).exit_code, 0);
  WriteFileBytes(dir / "huge.vrt",
                 "<VRTDataset rasterXSize=\"2000000000\" rasterYSize=\"2000000000\">\n"
                 "  <VRTRasterBand dataType=\"UInt16\" band=\"1\">\n"
                 "    <SimpleSource><SourceFilename relativeToVRT=\"1\">in.tif</SourceFilename>"
                 "<SourceBand>1</SourceBand></SimpleSource>\n"
                 "  </VRTRasterBand>\n"
                 "</VRTDataset>\n");
  // A tile of it is read alone, and eroded by droplets; the landscape's
  // drainage needs the whole map.
  const RunResult tile =
      Run({"--model", "droplets", "--tile-size", "256", "--tile", "1000,1000", "huge.vrt", "tile.tif"});
  EXPECT_EQ(tile.exit_code, 0) << tile.console;
  std::filesystem::remove(dir / "tile.tif");
  const RunResult drained = Run({"--tile-size", "256", "--tile", "1000,1000", "huge.vrt", "tile.tif"});
  EXPECT_EQ(drained.exit_code, 1);
  EXPECT_EQ(drained.console, Line("Error reading input file!"));
  EXPECT_EQ(FilesIn(dir.path()), (std::set<std::string>{"in.tif", "huge.vrt"}));
#ifdef KOLM_SANITIZED
  GTEST_SKIP() << "the sanitizers' runtime cannot run under a memory limit";
#endif
  RunOptions options;
  options.memory_limit = 1L << 30;
  const struct {
    const char* tool;
    std::vector<std::string> args;
  } runs[] = {
      {"kolmerode", {"huge.vrt", "out.tif"}},
      {"kolmerode", {"--tile-size", "65536", "--tiles", "0..1,0..0", "huge.vrt", "block"}},
      {"kolmview", {"huge.vrt", "out.png", "gray", "1"}},
      {"kolmexport", {"huge.vrt", "out.glb", "glb2"}},
  };
  for (const auto& r : runs) {
    const RunResult run = RunTool(r.tool, r.args, dir.path(), options);
    EXPECT_EQ(run.exit_code, 1) << r.tool;
    EXPECT_EQ(run.console, Line("Error reading input file!")) << r.tool;
    EXPECT_EQ(FilesIn(dir.path()), (std::set<std::string>{"in.tif", "huge.vrt"})) << r.tool;
  }
}

// The landscape's flow graph numbers samples in 32 bits: a larger map is
// refused before anything is read, a tile of it too, for its drainage
// needs the whole.
TEST_F(Kolmerode, TheLandscapeRefusesMapsOfTwoToTheThirtySecondSamples) {
  ASSERT_EQ(World({"--size", "257x257", "in.tif"}).exit_code, 0);
  for (const char* side : {"65537", "65536"}) {
    WriteFileBytes(dir / "huge.vrt",
                   std::string("<VRTDataset rasterXSize=\"") + side + "\" rasterYSize=\"65536\">\n"
                   "  <VRTRasterBand dataType=\"UInt16\" band=\"1\">\n"
                   "    <SimpleSource><SourceFilename relativeToVRT=\"1\">in.tif</SourceFilename>"
                   "<SourceBand>1</SourceBand></SimpleSource>\n"
                   "  </VRTRasterBand>\n"
                   "</VRTDataset>\n");
    for (const std::vector<std::string>& args : {std::vector<std::string>{"huge.vrt", "out.tif"},
                                                 {"--tile-size", "256", "--tile", "3,2", "huge.vrt", "tile.tif"}}) {
      const RunResult run = Run(args);
      EXPECT_EQ(run.exit_code, 1) << side;
      EXPECT_EQ(run.console, Line("--model landscape takes maps of fewer than 4294967296 samples!")) << side;
      EXPECT_EQ(FilesIn(dir.path()), (std::set<std::string>{"in.tif", "huge.vrt"})) << side;
    }
  }
}

const char* const kMaskNames[] = {"flow", "deposition", "wear", "slope", "curvature", "wetness"};

std::set<std::string> MaskFiles(const std::string& ending) {
  std::set<std::string> names;
  for (const char* mask : kMaskNames) names.insert(mask + ending);
  return names;
}

// The masks beside each format at each depth: six maps that GDAL opens at
// the map's size, 8 or 16 bits (16 for a map of floats, a GeoTIFF's
// default), not all alike.
TEST_F(Kolmerode, MasksAreSixMapsThatGdalOpensAtTheMapsSize) {
  ASSERT_TRUE(Installed("/usr/bin/gdalinfo"));
  ASSERT_EQ(World({"--size", "150x97", "--seed", "3", "in.tif"}).exit_code, 0);
  const struct {
    std::vector<std::string> depth;
    const char* outfile;
    const char* type;
  } cases[] = {
      {{}, "out.tif", "UInt16"},
      {{"--depth", "8"}, "out.tif", "Byte"},
      {{"--depth", "8"}, "out.png", "Byte"},
      {{}, "out.png", "UInt16"},
      {{"--depth", "16"}, "out.tif", "UInt16"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.depth;
    args.insert(args.end(), {"--masks", "masks", "in.tif", c.outfile});
    const RunResult run = Run(args);
    ASSERT_EQ(run.exit_code, 0) << c.outfile << run.console;
    const std::string ending = std::filesystem::path(c.outfile).extension();
    EXPECT_EQ(FilesIn(dir / "masks"), MaskFiles(ending)) << c.outfile;
    std::set<std::string> checksums;
    for (const char* mask : kMaskNames) {
      const std::string name = "masks/" + std::string(mask) + ending;
      const std::string info = ClientOutput(dir.path(), "gdalinfo -checksum " + name);
      EXPECT_NE(info.find("Size is 150, 97"), std::string::npos) << name << info;
      EXPECT_NE(info.find(std::string("Type=") + c.type), std::string::npos) << name << info;
      checksums.insert(info.substr(info.find("Checksum=")));
    }
    EXPECT_EQ(checksums.size(), 6u) << c.outfile;
    std::filesystem::remove_all(dir / "masks");
    std::filesystem::remove(dir / c.outfile);
  }
}

// The masks of tiles, of a block of them and of one alone, are the whole
// map's masks cut, byte for byte, for either model, on any number of
// threads.
TEST_F(Kolmerode, TileMasksAreTheWholesMasksCut) {
  ASSERT_EQ(World({"--size", "193x193", "--seed", "5", "in.r16"}).exit_code, 0);
  for (const char* model : {"droplets", "landscape"}) {
    ASSERT_EQ(Run({"--model", model, "--masks", "whole", "in.r16", "whole.r16"}).exit_code, 0);
    ASSERT_EQ(Run({"--model", model, "--threads", "1", "--masks", "alone", "in.r16", "alone.r16"}).exit_code, 0);
    const RunResult block = Run({"--model", model, "--threads", "7", "--tile-size", "96", "--tiles", "0..1,0..1",
                                 "--tile-format", "r16", "--masks", "block", "in.r16", "tiles"});
    ASSERT_EQ(block.exit_code, 0) << block.console;
    ASSERT_EQ(Run({"--model", model, "--tile-size", "96", "--tile", "1,0", "--masks", "one", "in.r16", "one.r16"})
                  .exit_code,
              0);
    for (const char* mask : kMaskNames) {
      const std::string name = std::string(mask) + ".r16";
      EXPECT_TRUE(Bytes("whole/" + name) == Bytes("alone/" + name)) << model << " " << mask;
      const std::vector<uint16_t> whole = Samples(Bytes("whole/" + name));
      ASSERT_EQ(whole.size(), 193u * 193);
      for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 2; ++column) {
          std::vector<uint16_t> cut;
          for (int y = 0; y < 97; ++y)
            for (int x = 0; x < 97; ++x) cut.push_back(whole[static_cast<size_t>(96 * row + y) * 193 + 96 * column + x]);
          const std::string tile = "block/" + std::string(mask) + "/tile_" + std::to_string(column) + "_" +
                                   std::to_string(row) + ".r16";
          EXPECT_TRUE(Bytes(tile) == R16Of(cut)) << model << " " << tile;
          if (row == 0 && column == 1) {
            EXPECT_TRUE(Bytes("one/" + name) == R16Of(cut)) << model << " " << mask;
          }
        }
      EXPECT_TRUE(PathExists(dir / ("block/" + std::string(mask) + "/mosaic.vrt"))) << mask;
    }
    // The map's tiles are the map's as before.
    EXPECT_TRUE(Bytes("one.r16") == Bytes("tiles/tile_1_0.r16")) << model;
    for (const char* output : {"whole", "alone", "block", "one", "tiles", "whole.r16", "alone.r16", "one.r16"})
      std::filesystem::remove_all(dir / output);
  }
}

// A run that does not end whole leaves neither the masks it began nor a
// folder it made for them: a DIR that cannot be had ends at once, a mask
// or a map that cannot be written takes back every mask.
TEST_F(Kolmerode, MasksThatCannotAllBeWrittenLeaveNone) {
  ASSERT_EQ(World({"--size", "200x200", "in.png"}).exit_code, 0);
  WriteFileBytes(dir / "afile", "x");
  for (const char* folder : {"afile", "missing/masks", "afile/masks"}) {
    const RunResult run = Run({"--masks", folder, "in.png", "out.png"});
    EXPECT_EQ(run.exit_code, 1) << folder;
    EXPECT_EQ(run.console, Line("Error opening output file!")) << folder;
    EXPECT_EQ(FilesIn(dir.path()), (std::set<std::string>{"afile", "in.png"})) << folder;
  }
  // A folder in the way of the fourth mask: the three before it go.
  std::filesystem::create_directories(dir / "there/slope.npy");
  const RunResult in_the_way = Run({"--masks", "there", "in.png", "out.npy"});
  EXPECT_EQ(in_the_way.exit_code, 1);
  EXPECT_EQ(in_the_way.console, Line("Error opening output file!"));
  EXPECT_EQ(FilesIn(dir / "there"), std::set<std::string>{"slope.npy"});
  EXPECT_FALSE(PathExists(dir / "out.npy"));
  // Floats of the map in a .npy take twice the bytes of its 16-bit masks:
  // a limit between them lets every mask through and stops the map.
  const long mask_bytes = 2 * 200 * 200 + 128, limit = 3 * 200 * 200;
  for (const std::vector<std::string>& depth : {std::vector<std::string>{"--depth", "16"}, {"--depth", "32f"}}) {
    std::vector<std::string> args = depth;
    args.insert(args.end(), {"--masks", "masks", "in.png", "out.npy"});
    RunOptions options;
    options.file_size_limit = depth[1] == "16" ? mask_bytes / 2 : limit;
    const RunResult run = RunTool("kolmerode", args, dir.path(), options);
    EXPECT_EQ(run.exit_code, 1) << depth[1];
    EXPECT_EQ(run.console, Line("Error writing output file!")) << depth[1];
    EXPECT_EQ(FilesIn(dir.path()), (std::set<std::string>{"afile", "in.png", "there"})) << depth[1];
  }
}

// Two runs with masks in one folder take turns: one that waits for the
// reader of its map, holding its masks, and is broken off takes back only
// its own; the other, which came meanwhile, ends with its own masks and map.
TEST_F(Kolmerode, ASecondWriterOfTheMasksKeepsItsOwn) {
  ASSERT_EQ(World({"--size", "129x129", "--seed", "1", "a.r16"}).exit_code, 0);
  ASSERT_EQ(World({"--size", "129x129", "--seed", "2", "b.r16"}).exit_code, 0);
  ASSERT_EQ(Run({"--masks", "clean", "b.r16", "clean.r16"}).exit_code, 0);
  ASSERT_EQ(mkfifo((dir / "waits.r16").c_str(), 0644), 0);
  PtyRun first("kolmerode", {"--masks", "m", "a.r16", "waits.r16"}, dir.path());
  ASSERT_TRUE(first.WaitFor("[y/n] ")) << first.output();
  ASSERT_TRUE(first.WaitForKeyRead());
  first.Type("y");
  ASSERT_TRUE(WaitForPath(dir / "m/wetness.r16"));
  ASSERT_TRUE(first.WaitUntilAsleepIn(SYS_openat)) << first.output();
  RunResult second;
  std::thread other([&] { second = RunTool("kolmerode", {"--masks", "m", "b.r16", "out.r16"}, dir.path(), Keys(std::string(12, 'y'))); });
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  first.Signal(SIGINT);
  EXPECT_EQ(first.Wait(), 255) << first.output();
  other.join();
  EXPECT_EQ(second.exit_code, 0) << second.console;
  EXPECT_TRUE(Bytes("out.r16") == Bytes("clean.r16"));
  ASSERT_EQ(FilesIn(dir / "m"), MaskFiles(".r16"));
  for (const char* mask : kMaskNames) {
    const std::string name = std::string(mask) + ".r16";
    EXPECT_TRUE(Bytes("m/" + name) == Bytes("clean/" + name)) << mask;
  }
}

// The landscape's runs that cannot end whole, with a map and a folder of
// masks there before: each ends with its line and leaves the old map and
// the folder's files, and no mask that was not there.
TEST_F(Kolmerode, LandscapeRunsThatCannotEndWholeLeaveTheOldFiles) {
  const std::string old = "an old map";
  ASSERT_EQ(World({"--size", "257x257", "in.r16"}).exit_code, 0);
  auto expect_old = [&](const std::string& where, const std::string& map, const std::string& masks) {
    EXPECT_EQ(Bytes(map), old) << where;
    EXPECT_EQ(FilesIn(dir / masks), std::set<std::string>{"notes.txt"}) << where;
    for (const std::string& name : FilesIn(dir.path())) EXPECT_NE(name.rfind(".kolm", 0), 0u) << where << name;
  };
  // A folder of masks that cannot be written into, as nobody.
  std::filesystem::create_directory(dir / "closed");
  WriteFileBytes(dir / "closed/notes.txt", "notes");
  WriteFileBytes(dir / "out.r16", old);
  chmod((dir / "out.r16").c_str(), 0666);
  chmod((dir / "closed").c_str(), 0555);
  RunOptions as_user = Keys("yy");
  const std::optional<UserIds> nobody = Nobody();
  if (geteuid() == 0 && nobody) as_user.as_nobody = true;
  if (geteuid() != 0 || nobody) {
    const RunResult closed = RunTool("kolmerode", {"--masks", "closed", "in.r16", "out.r16"}, dir.path(), as_user);
    EXPECT_EQ(closed.exit_code, 1);
    EXPECT_NE(closed.console.find("Error opening output file!\r\n"), std::string::npos) << closed.console;
    expect_old("a closed folder", "out.r16", "closed");
  }
  chmod((dir / "closed").c_str(), 0755);
  // Masks that fit under ulimit -f, and a map of floats that does not.
  std::filesystem::create_directory(dir / "m");
  WriteFileBytes(dir / "m/notes.txt", "notes");
  WriteFileBytes(dir / "out.npy", old);
  RunOptions small_files = Keys("y");
  small_files.file_size_limit = 3 * 257 * 257;
  const RunResult limited =
      RunTool("kolmerode", {"--depth", "32f", "--masks", "m", "in.r16", "out.npy"}, dir.path(), small_files);
  EXPECT_EQ(limited.exit_code, 1);
  EXPECT_NE(limited.console.find("Error writing output file!\r\n"), std::string::npos) << limited.console;
  expect_old("ulimit -f", "out.npy", "m");
#ifndef KOLM_SANITIZED
  // kolmworld's eroded world of 8193 x 8193 under ulimit -v of 400 MB.
  RunOptions small_memory = Keys("y");
  small_memory.memory_limit = 400L << 20;
  WriteFileBytes(dir / "world.tif", old);
  const RunResult world =
      RunTool("kolmworld", {"--erode", "--size", "8193x8193", "--masks", "m", "world.tif"}, dir.path(), small_memory);
  EXPECT_EQ(world.exit_code, 1);
  EXPECT_TRUE(world.console.ends_with("[y/n] y\r\nNot enough memory!\r\n")) << world.console;
  expect_old("kolmworld under ulimit -v", "world.tif", "m");
#endif
}

// Ctrl-C in the landscape's steps, or while a FIFO in the place of a mask
// waits for its reader: ^C and 255, the old map and masks left, and no
// mask of the run.
TEST_F(Kolmerode, ABreakInTheLandscapeOrAtAMasksFifoLeavesTheOldFiles) {
  const std::string old = "an old map";
  // Big enough that its steps outlast the bar's delay; the sanitizers' steps
  // are slower.
#ifdef KOLM_SANITIZED
  const char* const big = "1025x1025";
#else
  const char* const big = "2049x2049";
#endif
  ASSERT_EQ(World({"--size", big, "big.r16"}).exit_code, 0);
  ASSERT_EQ(World({"--size", "129x129", "small.r16"}).exit_code, 0);
  std::filesystem::create_directory(dir / "m");
  WriteFileBytes(dir / "m/notes.txt", "notes");
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  for (const bool at_fifo : {false, true}) {
    const std::string where = at_fifo ? "at the FIFO" : "in the steps";
    WriteFileBytes(dir / "out.r16", old);
    if (at_fifo) std::filesystem::rename(dir / "fifo", dir / "m/slope.r16");
    PtyRun run("kolmerode", {"--masks", "m", at_fifo ? "small.r16" : "big.r16", "out.r16"}, dir.path());
    for (int prompt = 0; prompt < (at_fifo ? 2 : 1); ++prompt) {
      ASSERT_TRUE(run.WaitFor("[y/n] ")) << run.output();
      ASSERT_TRUE(run.WaitForKeyRead());
      run.Type("y");
      ASSERT_TRUE(run.WaitFor("[y/n] y\r")) << run.output();
    }
    if (at_fifo) {
      ASSERT_TRUE(WaitForPath(dir / "m/wear.r16"));
      ASSERT_TRUE(run.WaitUntilAsleepIn(SYS_openat)) << run.output();
    } else {
      ASSERT_TRUE(run.WaitFor(" steps  ", std::chrono::seconds(60))) << run.output();
    }
    run.Signal(SIGINT);
    EXPECT_EQ(run.Wait(), 255) << where << run.output();
    EXPECT_NE(run.output().find("^C"), std::string::npos) << where << run.output();
    EXPECT_EQ(Bytes("out.r16"), old) << where;
    EXPECT_EQ(FilesIn(dir / "m"), at_fifo ? (std::set<std::string>{"notes.txt", "slope.r16"})
                                          : std::set<std::string>{"notes.txt"})
        << where;
    for (const std::string& name : FilesIn(dir.path())) EXPECT_NE(name.rfind(".kolm", 0), 0u) << where << name;
  }
}

}  // namespace
