// kolmworld as users run it: the files it leaves, read back by the programs
// users open them in (ImageMagick, GDAL), its console bytes and exit codes.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "tests/crc32.h"
#include "tests/fixtures.h"
#include "tests/tool_runner.h"

namespace {

const std::string kOldContent = "an earlier map";

std::string Report(const std::string& upper, const std::string& lower) {
  return "Landscape Upper Limit: " + upper + "\r\nLandscape Lower Limit: " + lower + "\r\n";
}

class Kolmworld : public testing::Test {
 protected:
  RunResult Run(const std::vector<std::string>& args, const RunOptions& options = {}) {
    return RunTool("kolmworld", args, dir.path(), options);
  }
  std::string Bytes(const std::string& name) { return ReadFileBytes(dir / name); }
  std::string Client(const std::string& command) { return ClientOutput(dir.path(), command); }
  // Waits up to 10 s for a map being written under its temporary name.
  bool WaitForTemporary() {
    for (int tries = 0; tries < 1000; ++tries) {
      for (const std::string& name : FilesIn(dir.path()))
        if (name.rfind(".kolm-", 0) == 0) return true;
      usleep(10000);
    }
    return false;
  }
  ScratchDir dir;
};

struct Numbers {
  const char* roughness;
  const char* seed;
  const char* max_height;
};

// kolmworld's midpoint method at kolmmake's size and depth is kolmmake.
TEST_F(Kolmworld, MidpointAt320By200In8BitsIsKolmmakesMap) {
  const Numbers table[] = {
      {"20", "6", "128"}, {"255", "65535", "255"}, {"1", "0", "255"}, {"1", "0", "1"},
      {"37", "4242", "200"}, {"2", "1", "2"},    {"128", "31337", "64"}, {"255", "0", "1"},
      {"7", "65534", "254"}, {"90", "12345", "99"},
  };
  for (const Numbers& n : table) {
    const RunResult make = RunTool("kolmmake", {"a.klm", n.roughness, n.seed, n.max_height}, dir.path());
    const RunResult world = Run({"--method", "midpoint", "--size", "320x200", "--depth", "8",
                                 "--roughness", n.roughness, "--seed", n.seed, "--max-height",
                                 n.max_height, "b.klm"});
    ASSERT_EQ(make.exit_code, 0);
    EXPECT_EQ(world.exit_code, 0) << world.console;
    EXPECT_EQ(world.console, make.console);
    EXPECT_EQ(Bytes("b.klm").size(), 64000u);
    EXPECT_TRUE(Bytes("a.klm") == Bytes("b.klm")) << n.roughness << " " << n.seed << " " << n.max_height;
    unlink((dir / "a.klm").c_str());
    unlink((dir / "b.klm").c_str());
  }
}

TEST_F(Kolmworld, MidpointKeepsTheReferenceVectors) {
  const struct {
    Numbers numbers;
    uint32_t crc;
  } cases[] = {{{"20", "6", "128"}, 0xFD06F81Eu}, {{"255", "65535", "255"}, 0xF39A5291u}};
  for (const auto& c : cases) {
    const RunResult run = Run({"--method=midpoint", "--size=320x200", "--depth=8",
                               "--roughness=" + std::string(c.numbers.roughness),
                               "--seed=" + std::string(c.numbers.seed),
                               "--max-height=" + std::string(c.numbers.max_height), "m.klm"});
    EXPECT_EQ(run.exit_code, 0);
    const std::string map = Bytes("m.klm");
    EXPECT_EQ(Crc32(map.data(), map.size()), c.crc);
    unlink((dir / "m.klm").c_str());
  }
}

// The same options give the same bytes on one thread and on many.
TEST_F(Kolmworld, AnyNumberOfThreadsGivesTheSameBytes) {
  const struct {
    std::vector<std::string> args;
    const char* name;
  } cases[] = {
      {{"--size", "1000x777", "--seed", "99"}, "map.r16"},
      {{"--size", "513x1025", "--depth", "8", "--roughness", "60"}, "map.png"},
      {{"--size", "700x300", "--depth", "16"}, "map.png"},
      {{"--method", "midpoint", "--size", "999x333", "--roughness", "2"}, "map.png"},
      {{"--tile-size", "256", "--tile", "3,5", "--seed", "4294967295"}, "map.r16"},
      {{"--size", "1500x900", "--depth", "32f"}, "map.tif"},
      {{"--size", "1500x900"}, "map.tif"},
  };
  for (const auto& c : cases) {
    std::string first;
    for (const char* threads : {"1", "2", "7", "16"}) {
      std::vector<std::string> args = c.args;
      args.insert(args.end(), {"--threads", threads, c.name});
      const RunResult run = Run(args);
      ASSERT_EQ(run.exit_code, 0) << run.console;
      const std::string bytes = Bytes(c.name);
      if (first.empty()) first = bytes;
      EXPECT_TRUE(bytes == first) << c.name << " with " << threads << " threads";
      unlink((dir / c.name).c_str());
    }
  }
}

// Many threads on fewer cores (`taskset`) finish their bands in any order,
// the system holding some back while others go on: the PNG's bands still
// follow each other in the file as on one thread.
TEST_F(Kolmworld, PngBandsFinishedOutOfOrderMakeTheSameFile) {
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  std::vector<int> cores;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &allowed)) cores.push_back(cpu);
  const std::string one_core = std::to_string(cores.front());
  const std::string two_cores = one_core + "," + std::to_string(cores.back());
  const struct {
    std::vector<std::string> args;
  } maps[] = {
      {{"--size", "2049x1025", "--seed", "31"}},                 // 34 bands
      {{"--size", "4097x601", "--depth", "8", "--seed", "5"}},  // 41 bands, of 15 rows then 1
  };
  const struct {
    std::string cores;
    const char* threads;
  } runs[] = {{one_core, "16"}, {one_core, "3"}, {two_cores, "16"}, {"", "16"}};
  for (const auto& map : maps) {
    std::vector<std::string> args = map.args;
    args.insert(args.end(), {"--threads", "1", "one.png"});
    ASSERT_EQ(Run(args).exit_code, 0);
    const std::string one = Bytes("one.png");
    unlink((dir / "one.png").c_str());
    for (const auto& run : runs) {
      std::string command = run.cores.empty() ? "" : "taskset -c " + run.cores + " ";
      command += ToolPath("kolmworld");
      for (const std::string& arg : map.args) command += " " + arg;
      command += " --threads " + std::string(run.threads) + " many.png >/dev/null 2>&1; echo $?";
      for (int repeat = 0; repeat < 3; ++repeat) {
        ASSERT_EQ(Client(command), "0\n") << command;
        EXPECT_TRUE(Bytes("many.png") == one) << command;
        unlink((dir / "many.png").c_str());
      }
    }
  }
}

uint16_t SampleAt(const std::string& r16, size_t width, size_t x, size_t y) {
  const size_t at = 2 * (width * y + x);
  return static_cast<uint16_t>(static_cast<uint8_t>(r16[at]) | static_cast<uint8_t>(r16[at + 1]) << 8);
}

// Four tiles of 257 x 257 samples, made alone, make up the whole map of
// 513 x 513 sample for sample, their shared edges included.
TEST_F(Kolmworld, TwoByTwoTilesStitchIntoTheWholeMap) {
  ASSERT_EQ(Run({"--size", "513x513", "--seed", "8", "whole.r16"}).exit_code, 0);
  const std::string whole = Bytes("whole.r16");
  ASSERT_EQ(whole.size(), 2u * 513 * 513);
  for (int row = 0; row < 2; ++row) {
    for (int column = 0; column < 2; ++column) {
      const std::string name = "tile.r16";
      const RunResult run = Run({"--tile-size", "256", "--seed", "8", "--tile",
                                 std::to_string(column) + "," + std::to_string(row), name});
      ASSERT_EQ(run.exit_code, 0) << run.console;
      const std::string tile = Bytes(name);
      ASSERT_EQ(tile.size(), 2u * 257 * 257);
      size_t differing = 0;
      for (size_t y = 0; y < 257; ++y)
        for (size_t x = 0; x < 257; ++x)
          differing += SampleAt(tile, 257, x, y) != SampleAt(whole, 513, 256 * column + x, 256 * row + y);
      EXPECT_EQ(differing, 0u) << "tile " << column << "," << row;
      unlink((dir / name).c_str());
    }
  }
}

// A block of tiles with its mosaic opens in GDAL as the one whole map.
TEST_F(Kolmworld, TheMosaicOfABlockIsTheWholeMapInGdal) {
  ASSERT_TRUE(Installed("/usr/bin/gdal_translate"));
  ASSERT_TRUE(Installed("/usr/bin/gdalinfo"));
  ASSERT_EQ(Run({"--size", "1025x769", "--seed", "3", "whole.r16"}).exit_code, 0);
  const RunResult run = Run({"--tile-size", "256", "--tiles", "0..3,0..2", "--seed", "3", "--depth", "16", "world"});
  ASSERT_EQ(run.exit_code, 0) << run.console;
  const std::string info = Client("gdalinfo world/mosaic.vrt");
  EXPECT_NE(info.find("Size is 1025, 769"), std::string::npos) << info;
  EXPECT_NE(info.find("Type=UInt16"), std::string::npos) << info;
  EXPECT_NE(info.find("world/tile_3_2.tif"), std::string::npos) << info;
  // ENVI is raw samples in the machine's order with a header beside them.
  Client("gdal_translate -q -of ENVI world/mosaic.vrt mosaic.bin");
  EXPECT_TRUE(Bytes("mosaic.bin") == Bytes("whole.r16"));
  const std::string tile = Client("gdalinfo world/tile_1_2.tif");
  EXPECT_NE(tile.find("Size is 257, 257"), std::string::npos) << tile;
  EXPECT_NE(tile.find("Origin = (2555.000000000000000,-5115.000000000000000)"), std::string::npos) << tile;
}

// The mosaic's samples are those of the whole map at its place: GDAL's
// checksum of the one is that of the other, cut out.
TEST_F(Kolmworld, PngTilesMakeAMosaicToo) {
  ASSERT_TRUE(Installed("/usr/bin/gdal_translate"));
  ASSERT_TRUE(Installed("/usr/bin/gdalinfo"));
  const RunResult run = Run({"--tile-size", "64", "--tiles", "5..6,7..7", "--depth", "8",
                             "--tile-format", "png", "out/"});
  ASSERT_EQ(run.exit_code, 0) << run.console;
  const std::string info = Client("gdalinfo -checksum out/mosaic.vrt");
  EXPECT_NE(info.find("Size is 129, 65"), std::string::npos) << info;
  EXPECT_NE(info.find("Type=Byte"), std::string::npos) << info;
  EXPECT_NE(info.find("Origin = (3195.000000000000000,-4475.000000000000000)"), std::string::npos) << info;
  ASSERT_EQ(Run({"--size", "449x513", "--depth", "8", "whole.png"}).exit_code, 0);
  Client("gdal_translate -q -srcwin 320 448 129 65 whole.png cut.tif");
  const std::string cut = Client("gdalinfo -checksum cut.tif | grep Checksum=");
  ASSERT_NE(cut.find("Checksum="), std::string::npos) << cut;
  EXPECT_NE(info.find(cut), std::string::npos) << cut << " in " << info;
}

// Each format as its readers see it: ImageMagick for PNG, GDAL for
// GeoTIFF, the sizes for the raw ones.
TEST_F(Kolmworld, EachFormatReadsBackInItsReader) {
  ASSERT_TRUE(Installed("/usr/bin/identify"));
  ASSERT_TRUE(Installed("/usr/bin/convert"));
  ASSERT_TRUE(Installed("/usr/bin/gdalinfo"));
  ASSERT_EQ(Run({"--size", "300x200", "--depth", "8", "a.png"}).exit_code, 0);
  EXPECT_EQ(Client("identify -format '%w %h %z %[colorspace]' a.png"), "300 200 8 Gray");
  ASSERT_EQ(Run({"--size", "4097x33", "b.png"}).exit_code, 0);
  EXPECT_EQ(Client("identify -format '%w %h %z %[colorspace]' b.png"), "4097 33 16 Gray");
  // ImageMagick reads every sample; its statistics are those of the raw map.
  ASSERT_EQ(Run({"--size", "4097x33", "b.r16"}).exit_code, 0);
  EXPECT_EQ(Bytes("b.r16").size(), 2u * 4097 * 33);
  EXPECT_EQ(Client("convert b.png -depth 16 gray:- | md5sum"),
            Client("convert -size 4097x33 -depth 16 -endian LSB gray:b.r16 -depth 16 gray:- | md5sum"));

  ASSERT_EQ(Run({"--size", "321x123", "--depth", "16", "c.tif"}).exit_code, 0);
  std::string info = Client("gdalinfo c.tif");
  EXPECT_NE(info.find("Driver: GTiff/GeoTIFF"), std::string::npos) << info;
  EXPECT_NE(info.find("Size is 321, 123"), std::string::npos) << info;
  EXPECT_NE(info.find("Type=UInt16"), std::string::npos) << info;
  ASSERT_EQ(Run({"--size", "321x123", "--depth", "32f", "--max-height", "1000", "d.tif"}).exit_code, 0);
  info = Client("gdalinfo -stats d.tif");
  EXPECT_NE(info.find("Type=Float32"), std::string::npos) << info;
  EXPECT_NE(info.find("STATISTICS_MAXIMUM="), std::string::npos) << info;
  // The float map is the 16-bit one before rounding.
  const std::string minimum = Client("gdalinfo -stats d.tif | sed -n 's/.*STATISTICS_MINIMUM=//p'");
  EXPECT_GT(std::atof(minimum.c_str()), 0.0) << minimum;

  ASSERT_EQ(Run({"--size", "320x200", "--depth", "8", "e.klm"}).exit_code, 0);
  EXPECT_EQ(Bytes("e.klm").size(), 64000u);
  ASSERT_EQ(Run({"--size", "5x3", "f.raw"}).exit_code, 0);
  EXPECT_EQ(Bytes("f.raw").size(), 30u);
}

TEST_F(Kolmworld, ReportsTheLimitsOfWhatItWrote) {
  // The corner draws below a max height of 1 are 0, and so is the centre.
  RunResult run = Run({"--size", "2x2", "--depth", "8", "--max-height", "1", "--method", "midpoint", "a.png"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.console, Report("1", "0"));
  run = Run({"--size", "64x64", "--depth", "32f", "--max-height", "9", "a.tif"});
  EXPECT_EQ(run.exit_code, 0);
  ASSERT_EQ(run.console.rfind("Landscape Upper Limit: ", 0), 0u) << run.console;
  const double upper = std::atof(run.console.c_str() + 23);
  EXPECT_GT(upper, 0.0);
  EXPECT_LT(upper, 9.0);
}

struct ErrorCase {
  std::vector<std::string> args;
  const char* message;
};

class KolmworldErrors : public Kolmworld, public testing::WithParamInterface<ErrorCase> {};

// A default GeoTIFF is what a GIS takes as it is: 10 m cells in a local grid
// in metres, samples as points, heights as Float32 metres with no band
// scale for a tool to miss, the layout of a Cloud Optimized GeoTIFF with
// its overviews.
TEST_F(Kolmworld, ADefaultGeoTiffIsACloudOptimizedMapInMetres) {
  ASSERT_EQ(Run({"--size", "1025x1025", "map.tif"}).exit_code, 0);
  const std::string info = Client("gdalinfo map.tif");
  for (const char* line : {"ENGCRS[\"kolm local grid\"", "Origin = (-5.000000000000000,5.000000000000000)",
                           "Pixel Size = (10.000000000000000,-10.000000000000000)", "AREA_OR_POINT=Point",
                           "LAYOUT=COG", "COMPRESSION=DEFLATE", "Block=512x512 Type=Float32, ColorInterp=Gray",
                           "Overviews: 512x512", "Unit Type: m"})
    EXPECT_NE(info.find(line), std::string::npos) << line << "\n" << info;
  EXPECT_EQ(info.find("Offset:"), std::string::npos) << info;
  EXPECT_EQ(info.find("Scale:"), std::string::npos) << info;
  EXPECT_EQ(Client("/usr/bin/python3 /usr/lib/python3/dist-packages/osgeo_utils/samples/"
                   "validate_cloud_optimized_geotiff.py -q map.tif; echo $?"),
            "0\n");
}

// A map wider than GDAL's smallest block cache holds a row of its blocks
// in (65537 16-bit samples, 32769 floats) writes each block once: under a
// ulimit -f of 4 times its samples its temporary tiles fit, and GDAL reads
// back the samples of the same map written raw.
TEST_F(Kolmworld, AWideGeoTiffWritesEachOfItsBlocksOnce) {
  ASSERT_TRUE(Installed("/usr/bin/gdal_translate"));
  struct Wide {
    const char* size;
    const char* depth;
    const char* raw;
    long width;
    long sample_bytes;
  };
  for (const Wide& wide : {Wide{"65537x33", "16", "raw.r16", 65537, 2}, Wide{"32769x33", "32f", "raw.npy", 32769, 4}}) {
    SCOPED_TRACE(wide.size);
    const long samples_bytes = wide.width * 33 * wide.sample_bytes;
    RunOptions limited;
    limited.file_size_limit = 4 * samples_bytes;
    const RunResult run = Run({"--size", wide.size, "--depth", wide.depth, "wide.tif"}, limited);
    ASSERT_EQ(run.exit_code, 0) << run.console << run.errors;
    EXPECT_EQ(FilesIn(dir.path()), std::set<std::string>{"wide.tif"});
    ASSERT_EQ(Run({"--size", wide.size, "--depth", wide.depth, wide.raw}).exit_code, 0);
    Client("gdal_translate -q -of ENVI wide.tif wide.bin");
    const std::string raw = Bytes(wide.raw), read = Bytes("wide.bin");
    ASSERT_GE(raw.size(), static_cast<size_t>(samples_bytes));
    EXPECT_TRUE(read == raw.substr(raw.size() - static_cast<size_t>(samples_bytes)));
    for (const std::string& name : FilesIn(dir.path())) unlink((dir / name).c_str());
  }
}

// gdaldem and QGIS's processing tools take the stored values and no band
// scale: on the default GeoTIFF their slope is the slope of the map's
// metres (those of its copy unscaled by GDAL), not the 81 degrees of
// scaled samples.
TEST_F(Kolmworld, GdaldemMeasuresTheDefaultGeoTiffsSlopesInMetres) {
  ASSERT_EQ(Run({"--size", "513x513", "map.tif"}).exit_code, 0);
  auto mean_slope = [&](const std::string& map) {
    Client("gdaldem slope -q " + map + " slope.tif");
    const std::string stats = Client("gdalinfo -stats slope.tif | grep STATISTICS_MEAN && rm slope.tif*");
    return std::atof(stats.substr(stats.find('=') + 1).c_str());
  };
  Client("gdal_translate -q -unscale -ot Float32 map.tif metres.tif");
  const double metres = mean_slope("metres.tif");
  EXPECT_GT(metres, 10);
  EXPECT_LT(metres, 30);
  EXPECT_NEAR(mean_slope("map.tif"), metres, 1);
}

// Each format gets the depth its users take without --depth: 16 bits for
// PNG and raw, 8 for the family's map (whose only depth it is), metres in
// floats for a GeoTIFF.
TEST_F(Kolmworld, EachFormatHasTheDepthItsUsersTake) {
  // A type as gdalinfo names it, or the bytes of a file without a header.
  for (const auto& [size, name, type, bytes] : {std::tuple{"65x65", "map.png", "Type=UInt16", 0},
                                                std::tuple{"65x65", "map.tif", "Type=Float32", 0},
                                                std::tuple{"65x65", "map.r16", "", 65 * 65 * 2},
                                                std::tuple{"320x200", "map.klm", "", 64000}}) {
    const RunResult run = Run({"--size", size, name});
    ASSERT_EQ(run.exit_code, 0) << name << ": " << run.console;
    if (bytes != 0) {
      EXPECT_EQ(Bytes(name).size(), static_cast<size_t>(bytes)) << name;
      continue;
    }
    const std::string info = Client(std::string("gdalinfo ") + name);
    EXPECT_NE(info.find(type), std::string::npos) << name << "\n" << info;
  }
}

// A depth of 8 or 16 given holds whole samples, with the band's scale of
// their steps to metres.
TEST_F(Kolmworld, AnIntegerGeoTiffIsScaled) {
  for (const auto& [depth, type, scale] : {std::tuple{"8", "Type=Byte", "Scale:7.84313725490196"},
                                           std::tuple{"16", "Type=UInt16", "Scale:0.0305180437933928"}}) {
    ASSERT_EQ(Run({"--size", "65x65", "--depth", depth, "b.tif"}, Keys("y")).exit_code, 0) << depth;
    const std::string info = Client("gdalinfo b.tif");
    EXPECT_NE(info.find(type), std::string::npos) << info;
    EXPECT_NE(info.find(std::string("Offset: 0,   ") + scale), std::string::npos) << info;
  }
}

// Another CRS, origin, cell size and height range go into the file as given.
TEST_F(Kolmworld, TheUnitsGoIntoTheGeoTiff) {
  ASSERT_EQ(Run({"--size", "257x129", "--srs", "EPSG:32633", "--origin", "500000,5000000", "--cell-size", "2",
                 "--height-range", "-100..900", "--depth", "16", "utm.tif"})
                .exit_code,
            0);
  const std::string info = Client("gdalinfo utm.tif");
  for (const char* line : {"WGS 84 / UTM zone 33N", "Origin = (499999.000000000000000,5000001.000000000000000)",
                           "Pixel Size = (2.000000000000000,-2.000000000000000)",
                           "Offset: -100,   Scale:0.0152590218966964"})
    EXPECT_NE(info.find(line), std::string::npos) << line << "\n" << info;
}

// GDAL's own mosaic of a block's tiles is the block's mosaic: GeoTIFF tiles
// are placed in the CRS by themselves, PNG tiles by their world files, raw
// tiles by their ENVI headers; raw and GeoTIFF tiles hold the same map.
TEST_F(Kolmworld, GdalBuildsTheSameMosaicFromTheTiles) {
  for (const char* format : {"tif", "png", "r16"}) {
    const std::string folder = std::string("w_") + format;
    ASSERT_EQ(Run({"--tile-size", "128", "--tiles", "0..2,0..1", "--srs", "EPSG:32633", "--origin",
                   "500000,5000000", "--tile-format", format, "--depth", std::string(format) == "png" ? "8" : "16",
                   folder})
                  .exit_code,
              0);
    Client("cd " + folder + " && gdalbuildvrt -q built.vrt tile_*." + format);
    const std::string ours =
        Client("gdalinfo -checksum " + folder + "/mosaic.vrt | grep -E 'Size is|Origin|Pixel Size|Checksum'");
    EXPECT_NE(ours.find("Origin = (499995.000000000000000,5000005.000000000000000)"), std::string::npos) << ours;
    EXPECT_EQ(Client("gdalinfo -checksum " + folder + "/built.vrt | grep -E 'Size is|Origin|Pixel Size|Checksum'"),
              ours)
        << format;
    EXPECT_NE(Client("gdalsrsinfo -o epsg " + folder + "/mosaic.vrt").find("EPSG:32633"), std::string::npos);
  }
  EXPECT_EQ(Bytes("w_png/tile_1_1.pgw"), "10\n0\n0\n-10\n501280\n4998720\n");
  EXPECT_EQ(Client("gdalinfo -checksum w_r16/mosaic.vrt | grep Checksum"),
            Client("gdalinfo -checksum w_tif/mosaic.vrt | grep Checksum"));
}

// EXR tiles of a block hold the block's metres, each tile its own part, as
// Blender reads them, and the mosaic places them as floats.
TEST_F(Kolmworld, ExrTilesHoldTheirPartsOfTheBlock) {
  ASSERT_EQ(Run({"--tile-size", "64", "--tiles", "0..1,0..0", "--tile-format", "exr", "block"}).exit_code, 0);
  ASSERT_EQ(Run({"--tile-size", "128", "--tile", "0,0", "--depth", "32f", "whole.tif"}).exit_code, 0);
  EXPECT_EQ(Client("ls block"), "mosaic.vrt\ntile_0_0.exr\ntile_1_0.exr\n");
  const std::string mosaic = Bytes("block/mosaic.vrt");
  EXPECT_NE(mosaic.find("<VRTRasterBand dataType=\"Float32\" band=\"1\">"), std::string::npos) << mosaic;
  EXPECT_NE(mosaic.find("tile_1_0.exr</SourceFilename>"), std::string::npos) << mosaic;
  EXPECT_NE(mosaic.find("<DstRect xOff=\"64\" yOff=\"0\" xSize=\"65\" ySize=\"65\"/>"), std::string::npos);
  const std::string read = Client("blender -b --python " KOLM_TESTS_DIR "/blender_exr_values.py -- block/tile_1_0.exr "
                                  "0,0 64,64 10,20 | grep -E '^(SIZE|VALUE)'");
  std::string expected = "SIZE 65 65 float=True\n";
  for (const auto& [tile, whole] : {std::pair{"0,0", "64 0"}, std::pair{"64,64", "128 64"}, std::pair{"10,20", "74 20"}}) {
    char value[64];
    std::snprintf(value, sizeof value, "%.4f",
                  std::atof(Client(std::string("gdallocationinfo -valonly whole.tif ") + whole).c_str()));
    expected += std::string("VALUE ") + tile + " " + value + "\n";
  }
  EXPECT_EQ(read, expected);
}

// An EXR is one float channel of metres, as Blender (and Godot) read it:
// the same heights as the 32f GeoTIFF of the same map.
TEST_F(Kolmworld, AnExrHoldsTheMetresInOneFloatChannel) {
  ASSERT_EQ(Run({"--size", "65x33", "map.exr"}).exit_code, 0);
  ASSERT_EQ(Run({"--size", "65x33", "--depth", "32f", "map.tif"}).exit_code, 0);
  EXPECT_NE(Client("exrheader map.exr").find("Y, 32-bit floating-point"), std::string::npos);
  const std::string read = Client("blender -b --python " KOLM_TESTS_DIR "/blender_exr_values.py -- map.exr "
                                  "0,0 64,0 10,20 64,32 | grep -E '^(SIZE|VALUE)'");
  std::string expected = "SIZE 65 33 float=True\n";
  for (const char* place : {"0 0", "64 0", "10 20", "64 32"}) {
    char value[64];
    std::snprintf(value, sizeof value, "%.4f",
                  std::atof(Client(std::string("gdallocationinfo -valonly map.tif ") + place).c_str()));
    std::string comma = place;
    comma[comma.find(' ')] = ',';
    expected += "VALUE " + comma + " " + value + "\n";
  }
  EXPECT_EQ(read, expected);
  const std::string exr = Bytes("map.exr");
  EXPECT_EQ(Run({"--size", "65x33", "--depth", "16", "map.exr"}, Keys("y")).console,
            "A .exr file holds depth 32f only!\r\n");
  EXPECT_TRUE(Bytes("map.exr") == exr);
}

// Floats hold metres, and the default map has the slopes of real
// mountains: a mean between 10 and 30 degrees, as gdaldem measures it.
TEST_F(Kolmworld, TheDefaultMapHasTheSlopesOfMountains) {
  const RunResult run = Run({"--depth", "32f", "map.tif"});
  ASSERT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.console, Report("1713.4034", "174.40544"));
  Client("gdaldem slope -q map.tif slope.tif");
  const std::string stats = Client("gdalinfo -stats slope.tif | grep STATISTICS_MEAN");
  const double mean = std::atof(stats.substr(stats.find('=') + 1).c_str());
  EXPECT_GT(mean, 10) << stats;
  EXPECT_LT(mean, 30) << stats;
}

// A bad option ends the run with its message before any file is touched.
TEST_P(KolmworldErrors, EndBeforeAnyFileIsTouched) {
  const ErrorCase& c = GetParam();
  for (const char* name : {"map.png", "map.r16", "map.raw", "map.tif", "map.klm", "map.jpg"})
    WriteFileBytes(dir / name, kOldContent);
  const RunResult run = Run(c.args, Keys("y"));
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.console, std::string(c.message) + "\r\n");
  EXPECT_EQ(run.errors, "");
  for (const char* name : {"map.png", "map.r16", "map.raw", "map.tif", "map.klm", "map.jpg"})
    EXPECT_EQ(Bytes(name), kOldContent) << name;
  EXPECT_FALSE(PathExists(dir / "tiles"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, KolmworldErrors,
    testing::Values(
        ErrorCase{{"--size", "1x5", "map.png"}, "[size] parameter error!"},
        ErrorCase{{"--size", "65538x2", "map.png"}, "[size] parameter error!"},
        ErrorCase{{"--size", "640", "map.png"}, "[size] parameter error!"},
        ErrorCase{{"--size", "-2x-2", "map.png"}, "[size] parameter error!"},
        ErrorCase{{"--seed", "4294967296", "map.png"}, "[seed] parameter error!"},
        ErrorCase{{"--seed", "12a", "map.png"}, "[seed] parameter error!"},
        ErrorCase{{"--roughness", "0", "map.png"}, "[roughness] parameter error!"},
        ErrorCase{{"--roughness", "256", "map.png"}, "[roughness] parameter error!"},
        ErrorCase{{"--max-height", "0", "map.png"}, "[max_height] parameter error!"},
        ErrorCase{{"--max-height", "256", "--depth", "8", "map.png"}, "[max_height] parameter error!"},
        ErrorCase{{"--depth", "8", "--max-height", "65535", "map.png"}, "[max_height] parameter error!"},
        ErrorCase{{"--depth", "24", "map.png"}, "[depth] parameter error!"},
        ErrorCase{{"--method", "plasma", "map.png"}, "[method] parameter error!"},
        ErrorCase{{"--threads", "0", "map.png"}, "[threads] parameter error!"},
        ErrorCase{{"--cell-size", "0", "map.tif"}, "[cell_size] parameter error!"},
        ErrorCase{{"--cell-size", "nan", "map.tif"}, "[cell_size] parameter error!"},
        ErrorCase{{"--cell-size", "10m", "map.tif"}, "[cell_size] parameter error!"},
        ErrorCase{{"--height-range", "5..5", "map.tif"}, "[height_range] parameter error!"},
        ErrorCase{{"--height-range", "100..-100", "map.tif"}, "[height_range] parameter error!"},
        ErrorCase{{"--height-range", "0..inf", "map.tif"}, "[height_range] parameter error!"},
        ErrorCase{{"--origin", "1", "map.tif"}, "[origin] parameter error!"},
        ErrorCase{{"--srs", "no such crs", "map.tif"}, "[srs] parameter error!"},
        // Every reader refuses a map in degrees.
        ErrorCase{{"--srs", "EPSG:4326", "map.tif"}, "[srs] parameter error!"},
        // A CRS is text: GDAL would fetch a URL, or read a file.
        ErrorCase{{"--srs", "http://127.0.0.1:9/crs", "map.tif"}, "[srs] parameter error!"},
        ErrorCase{{"--srs", "map.png", "map.tif"}, "[srs] parameter error!"},
        ErrorCase{{"--tile-size", "0", "--tile", "0,0", "map.png"}, "[tile_size] parameter error!"},
        ErrorCase{{"--tile-size", "8", "--tile", "0", "map.png"}, "[tile] parameter error!"},
        ErrorCase{{"--tile-size", "8", "--tiles", "2..1,0..0", "tiles"}, "[tiles] parameter error!"},
        ErrorCase{{"--tile-size", "8", "--tiles", "0..256,0..255", "tiles"}, "[tiles] parameter error!"},
        ErrorCase{{"--tile-size", "65536", "--tiles", "0..0,0..32767", "tiles"}, "[tiles] parameter error!"},
        ErrorCase{{"--tile-size", "8", "--tiles", "0..1,0..0", "--tile-format", "jpg", "tiles"},
                  "[tile_format] parameter error!"},
        ErrorCase{{"--tile", "0,0", "map.png"}, "--tile and --tiles need --tile-size!"},
        ErrorCase{{"--tile-size", "8", "map.png"}, "--tile-size needs --tile or --tiles!"},
        ErrorCase{{"--tile-size", "8", "--tile", "0,0", "--tiles", "0..1,0..1", "map.png"},
                  "--tile and --tiles exclude each other!"},
        ErrorCase{{"--size", "9x9", "--tile-size", "8", "--tile", "0,0", "map.png"},
                  "--size and --tile-size exclude each other!"},
        ErrorCase{{"--tile-format", "png", "map.png"}, "--tile-format needs --tiles!"},
        ErrorCase{{"--method", "midpoint", "--tile-size", "8", "--tile", "0,0", "map.png"},
                  "Tiles need --method noise: midpoint displacement grows a whole map at once!"},
        ErrorCase{{"--size", "321x200", "--depth", "8", "map.klm"}, "A .klm file holds only 320x200 at depth 8!"},
        ErrorCase{{"--size", "320x200", "--depth", "16", "map.klm"}, "A .klm file holds only 320x200 at depth 8!"},
        ErrorCase{{"--depth", "32f", "map.png"}, "A .png file holds depth 8 or 16, not 32f!"},
        ErrorCase{{"--depth", "8", "map.r16"}, "A .r16 or .raw file holds depth 16 only!"},
        ErrorCase{{"--depth", "32f", "map.raw"}, "A .r16 or .raw file holds depth 16 only!"},
        ErrorCase{{"--tile-size", "8", "--tiles", "0..1,0..1", "--depth", "32f", "--tile-format", "png", "tiles"},
                  "A .png file holds depth 8 or 16, not 32f!"},
        ErrorCase{{"map.jpg"}, "Unknown [outfile] format: use .png, .r16, .raw, .tif, .exr, .npy or .klm!"},
        // A mosaic is written only as the map of a block of tiles.
        ErrorCase{{"map.vrt"}, "Unknown [outfile] format: use .png, .r16, .raw, .tif, .exr, .npy or .klm!"},
        ErrorCase{{"--bogus", "map.png"}, "Unknown option --bogus!"},
        // The refused word is named, wherever it stands and whatever stands before it.
        ErrorCase{{"-o.png"}, "Unknown option -o.png!"},
        ErrorCase{{"--size", "4x4", "-o.png"}, "Unknown option -o.png!"},
        ErrorCase{{"map.png", "-size", "9x9"}, "Unknown option -size!"},
        ErrorCase{{"map.png", "-o"}, "Unknown option -o!"},
        ErrorCase{{"--erode=1", "map.png"}, "[erode] parameter error!"},
        ErrorCase{{"map.png", "--seed"}, "[seed] parameter error!"},
        ErrorCase{{"map.png", "map.r16"}, "Only one [outfile], not map.r16!"}));

TEST_F(Kolmworld, WithoutAnOutfileShowsTheUsageAndHelpToo) {
  const RunResult bare = Run({});
  EXPECT_EQ(bare.exit_code, 1);
  EXPECT_NE(bare.console.find("Usage: kolmworld [option...] [outfile]\r\n"), std::string::npos);
  EXPECT_NE(bare.console.find("--tiles C0..C1,R0..R1"), std::string::npos);
  const RunResult help = Run({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_EQ(help.console, bare.console);
  EXPECT_EQ(Run({"--seed", "5"}).console, bare.console);
}

// The fault table replaces a raw map; a picture is put in place as well,
// whole: the clean run's bytes, every sample of which ImageMagick decodes.
TEST_F(Kolmworld, ReplacesAPictureAfterYes) {
  ASSERT_TRUE(Installed("/usr/bin/identify"));
  ASSERT_TRUE(Installed("/usr/bin/convert"));
  ScratchDir clean_dir;
  const RunResult clean = RunTool("kolmworld", {"--size", "9x9", "map.png"}, clean_dir.path());
  ASSERT_EQ(clean.exit_code, 0) << clean.console;
  WriteFileBytes(dir / "map.png", kOldContent);
  const RunResult run = Run({"--size", "9x9", "map.png"}, Keys("y"));
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.console, Prompt("map.png") + "y\r\n" + clean.console);
  EXPECT_TRUE(Bytes("map.png") == ReadFileBytes(clean_dir / "map.png"));
  EXPECT_EQ(Client("identify -format '%w %h %z' map.png"), "9 9 16");
  EXPECT_EQ(Client("convert map.png -depth 16 gray:- | wc -c"), "162\n");
}

TEST_F(Kolmworld, AsksAboutEveryTileBeforeWritingAny) {
  ASSERT_EQ(Run({"--tile-size", "8", "--tiles", "0..1,0..0", "t"}).exit_code, 0);
  WriteFileBytes(dir / "t/tile_1_0.tif", kOldContent);
  const std::string first = Bytes("t/tile_0_0.tif");
  WriteFileBytes(dir / "t/tile_0_0.tif", kOldContent);
  // Yes to the first tile, no to the second: neither is written.
  const RunResult run = Run({"--tile-size", "8", "--tiles", "0..1,0..0", "t"}, Keys("yn"));
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(Bytes("t/tile_0_0.tif"), kOldContent);
  EXPECT_EQ(Bytes("t/tile_1_0.tif"), kOldContent);
  EXPECT_NE(first, kOldContent);
}

// A block of tiles goes into a folder, never into a file of that name.
TEST_F(Kolmworld, TilesCannotGoIntoAFile) {
  WriteFileBytes(dir / "plain", kOldContent);
  const RunResult run = Run({"--tile-size", "8", "--tiles", "0..0,0..0", "plain"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.console, "Error opening output file!\r\n");
  EXPECT_EQ(Bytes("plain"), kOldContent);
}

// A write that fails leaves what the name had, in every format: nothing,
// or the old file. The fault table holds the raw map's.
TEST_F(Kolmworld, AFullDiskIsAWriteError) {
  for (const char* name : {"big.png", "big.tif"}) {
    RunResult run = Run({"--size", "300x300", name}, Keys("", 1000));
    EXPECT_EQ(run.exit_code, 1) << name;
    EXPECT_EQ(run.console, "Error writing output file!\r\n") << name;
    EXPECT_EQ(run.errors, "") << name;
    EXPECT_EQ(FilesIn(dir.path()), std::set<std::string>{}) << name;
    WriteFileBytes(dir / name, kOldContent);
    run = Run({"--size", "300x300", name}, Keys("y", 1000));
    EXPECT_EQ(run.exit_code, 1) << name;
    EXPECT_EQ(Bytes(name), kOldContent) << name;
    EXPECT_EQ(FilesIn(dir.path()), std::set<std::string>{name}) << name;
    std::filesystem::remove(dir / name);
  }
}

// Long work shows a bar on a terminal, overprinted in place; off a terminal
// the console holds the report lines alone. The output is a FIFO read
// slowly, its 2 MiB over a second and more, so that the work takes longer
// than the bar's delay however fast the machine.
TEST_F(Kolmworld, ShowsProgressOnlyOnATerminal) {
  setenv("TERM", "xterm", 1);
  const std::string fifo = dir / "slow.r16";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  const std::vector<std::string> args = {"--size", "1025x1025", "slow.r16"};
  {
    PtyRun run("kolmworld", args, dir.path());
    ASSERT_TRUE(run.WaitFor("[y/n] ")) << run.output();
    run.Type("y");
    SlowFifoReader reader(fifo, std::chrono::milliseconds(40));
    EXPECT_EQ(run.Wait(), 0);
    reader.Bytes();
    const std::string& out = run.output();
    const size_t report = out.find("Landscape Upper Limit: ");
    ASSERT_NE(report, std::string::npos) << out;
    const size_t answered = out.find("[y/n] y\r\r\n");
    ASSERT_LT(answered, report) << out;
    const std::string bar = out.substr(answered + 10, report - answered - 10);
    EXPECT_NE(bar.find("\r["), std::string::npos) << out;
    EXPECT_NE(bar.find(" M samples  "), std::string::npos) << out;
    EXPECT_NE(bar.find(" s left"), std::string::npos) << out;
    EXPECT_EQ(bar.find('\n'), std::string::npos) << "the bar never starts a new line";
    EXPECT_NE(out.find("\r\x1b[KLandscape Upper Limit: "), std::string::npos) << "the bar is cleared";
  }
  SlowFifoReader reader(fifo, std::chrono::milliseconds(40));
  const RunResult plain = Run(args, Keys("y"));
  const std::string& bytes = reader.Bytes();
  // A pipe gets the bands in order, the same bytes as a file.
  ASSERT_EQ(Run({"--size", "1025x1025", "file.r16"}).exit_code, 0);
  EXPECT_TRUE(bytes == Bytes("file.r16"));
  EXPECT_EQ(plain.exit_code, 0);
  EXPECT_EQ(plain.console.find("File \"slow.r16\" already exist! Rewrite? [y/n] y\r\nLandscape Upper Limit: "), 0u)
      << plain.console;
  EXPECT_EQ(plain.console.find("M samples"), std::string::npos);
}

// Ctrl-C while the map is written leaves no map, whole-looking or not, and
// nothing else in the folder.
TEST_F(Kolmworld, CtrlCStopsTheWork) {
  for (const char* name : {"big.r16", "big.png", "big.tif"}) {
    PtyRun run("kolmworld", {"--size", "16385x16385", "--threads", "1", name}, dir.path());
    ASSERT_TRUE(WaitForTemporary());
    run.Signal(SIGINT);
    EXPECT_EQ(run.Wait(), 255) << name;
    EXPECT_NE(run.output().find("^C"), std::string::npos) << run.output();
    EXPECT_EQ(run.output().find("Error"), std::string::npos) << run.output();
    EXPECT_TRUE(run.TerminalRestored());
    EXPECT_FALSE(PathExists(dir / name)) << name;
    EXPECT_EQ(FilesIn(dir.path()), std::set<std::string>{}) << name;
  }
}

}  // namespace

// Eroded worlds. With --size the world has that map's edges: the map and
// any tile of it are kolmerode's erosion of the noise's map, byte for byte.
TEST(KolmworldErode, AMapAndItsTilesAreKolmerodesErosionOfTheNoise) {
  ScratchDir dir;
  auto run = [&](const std::string& tool, const std::vector<std::string>& args) {
    const RunResult result = RunTool(tool, args, dir.path());
    EXPECT_EQ(result.exit_code, 0) << tool << ": " << result.console;
  };
  run("kolmworld", {"--seed", "5", "--size", "769x769", "noise.r16"});
  run("kolmerode", {"--model", "droplets", "--seed", "5", "--thermal", "30", "noise.r16", "eroded.r16"});
  run("kolmworld", {"--erode", "--model", "droplets", "--thermal", "30", "--seed", "5", "--size", "769x769", "world.r16"});
  EXPECT_TRUE(ReadFileBytes(dir / "world.r16") == ReadFileBytes(dir / "eroded.r16"));
  run("kolmworld", {"--erode", "--model", "droplets", "--thermal", "30", "--seed", "5", "--size", "769x769",
                    "--tile-size", "256", "--tile", "1,2", "tile.r16"});
  const std::string whole = ReadFileBytes(dir / "eroded.r16"), tile = ReadFileBytes(dir / "tile.r16");
  ASSERT_EQ(tile.size(), 2u * 257 * 257);
  size_t differing = 0;
  for (size_t y = 0; y < 257; ++y)
    for (size_t x = 0; x < 257; ++x) differing += SampleAt(tile, 257, x, y) != SampleAt(whole, 769, 256 + x, 512 + y);
  EXPECT_EQ(differing, 0u);
}

// The masks of an eroded world are kolmerode's of the noise's map, and a
// tile's are that part of the whole's, both models.
TEST(KolmworldErode, TheMasksAreKolmerodesOfTheNoiseAndTheirTilesTheirParts) {
  ScratchDir dir;
  auto run = [&](const std::string& tool, const std::vector<std::string>& args) {
    const RunResult result = RunTool(tool, args, dir.path());
    EXPECT_EQ(result.exit_code, 0) << tool << ": " << result.console;
  };
  run("kolmworld", {"--seed", "8", "--size", "161x161", "noise.r16"});
  for (const char* model : {"droplets", "landscape"}) {
    const std::string m = model;
    run("kolmerode", {"--seed", "8", "--model", model, "--masks", "erode-" + m, "noise.r16", m + "-erode.r16"});
    run("kolmworld", {"--erode", "--seed", "8", "--model", model, "--size", "161x161", "--masks", "world-" + m,
                      m + "-world.r16"});
    run("kolmworld", {"--erode", "--seed", "8", "--model", model, "--size", "161x161", "--tile-size", "80", "--tile",
                      "1,0", "--masks", "tile-" + m, m + "-tile.r16"});
    for (const char* mask : {"flow", "deposition", "wear", "slope", "curvature", "wetness"}) {
      const std::string name = std::string(mask) + ".r16";
      const std::string whole = ReadFileBytes(dir / ("erode-" + m + "/" + name));
      EXPECT_TRUE(ReadFileBytes(dir / ("world-" + m + "/" + name)) == whole) << model << " " << mask;
      const std::string tile = ReadFileBytes(dir / ("tile-" + m + "/" + name));
      ASSERT_EQ(tile.size(), 2u * 81 * 81) << model << " " << mask;
      size_t differing = 0;
      for (size_t y = 0; y < 81; ++y)
        for (size_t x = 0; x < 81; ++x) differing += SampleAt(tile, 81, x, y) != SampleAt(whole, 161, 80 + x, y);
      EXPECT_EQ(differing, 0u) << model << " " << mask;
    }
  }
}

// Without --size the eroded world has no edges: a tile made alone is the
// tile of a block, and neighbouring tiles share their edge samples.
TEST(KolmworldErode, TilesOfAWorldWithoutEdgesFitTheirNeighbours) {
  ScratchDir dir;
  const RunResult block = RunTool("kolmworld", {"--erode", "--droplets", "0.5", "--tile-size", "128", "--tiles",
                                                "3..4,7..7", "--tile-format", "r16", "block"},
                                  dir.path());
  ASSERT_EQ(block.exit_code, 0) << block.console;
  const RunResult alone = RunTool(
      "kolmworld", {"--erode", "--droplets", "0.5", "--tile-size", "128", "--tile", "4,7", "alone.r16"}, dir.path());
  ASSERT_EQ(alone.exit_code, 0) << alone.console;
  EXPECT_TRUE(ReadFileBytes(dir / "alone.r16") == ReadFileBytes(dir / "block/tile_4_7.r16"));
  const std::string west = ReadFileBytes(dir / "block/tile_3_7.r16"), east = ReadFileBytes(dir / "alone.r16");
  size_t differing = 0;
  for (size_t y = 0; y < 129; ++y) differing += SampleAt(west, 129, 128, y) != SampleAt(east, 129, 0, y);
  EXPECT_EQ(differing, 0u);
  const RunResult noise =
      RunTool("kolmworld", {"--tile-size", "128", "--tile", "4,7", "noise.r16"}, dir.path());
  ASSERT_EQ(noise.exit_code, 0);
  EXPECT_FALSE(ReadFileBytes(dir / "noise.r16") == ReadFileBytes(dir / "alone.r16"));
}

TEST(KolmworldErode, ErosionOptionsThatCannotBeMadeEndWithTheirMessage) {
  ScratchDir dir;
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--droplets", "2", "out.r16"}, "--droplets, --thermal, --model, --years, --erodibility, --softness and --uplift need --erode!"},
      {{"--erode", "--method", "midpoint", "out.r16"}, "--erode needs --method noise or ridged!"},
      {{"--erode", "--size", "300x300", "--tile-size", "256", "--tile", "1,0", "out.r16"},
       "The tiles do not lie within --size!"},
      {{"--size", "300x300", "--tile-size", "256", "--tile", "0,0", "out.r16"},
       "--size and --tile-size exclude each other!"},
      {{"--erode", "--thermal", "90", "out.r16"}, "[thermal] parameter error!"},
      {{"--erode", "--droplets", "101", "out.r16"}, "[droplets] parameter error!"},
      {{"--masks", "m", "out.r16"}, "--masks needs --erode!"},
      {{"--erode", "--tile-size", "64", "--tile", "0,0", "--masks", "m", "out.r16"},
       "--masks needs --size with tiles: drainage reaches the whole map!"},
  };
  for (const auto& c : cases) {
    const RunResult run = RunTool("kolmworld", c.args, dir.path());
    EXPECT_EQ(run.exit_code, 1) << c.message;
    EXPECT_EQ(run.console, Line(c.message));
  }
  EXPECT_FALSE(PathExists(dir / "out.r16"));
}

// The landscape model drains the whole map: a tile is the same samples as
// that part of the map eroded whole, on one thread or many, and without
// uplift no height leaves the noise's range.
TEST(KolmworldErode, LandscapeTilesAreTheWholeOnAnyThreads) {
  ScratchDir dir;
  const std::vector<std::string> model = {"--erode", "--model", "landscape", "--years", "40000", "--uplift", "0",
                                          "--size", "129x97"};
  auto run = [&](std::vector<std::string> args) {
    args.insert(args.begin(), model.begin(), model.end());
    const RunResult result = RunTool("kolmworld", args, dir.path());
    EXPECT_EQ(result.exit_code, 0) << result.console;
  };
  run({"--threads", "1", "whole.r16"});
  run({"--threads", "5", "many.r16"});
  run({"--tile-size", "64", "--tile", "1,0", "tile.r16"});
  ASSERT_EQ(RunTool("kolmworld", {"--size", "129x97", "noise.r16"}, dir.path()).exit_code, 0);
  const std::string whole = ReadFileBytes(dir / "whole.r16"), noise = ReadFileBytes(dir / "noise.r16");
  EXPECT_TRUE(whole == ReadFileBytes(dir / "many.r16"));
  EXPECT_FALSE(whole == noise);
  const std::string tile = ReadFileBytes(dir / "tile.r16");
  size_t differing = 0;
  for (size_t y = 0; y < 65; ++y)
    for (size_t x = 0; x < 65; ++x) differing += SampleAt(tile, 65, x, y) != SampleAt(whole, 129, 64 + x, y);
  EXPECT_EQ(differing, 0u);
  uint16_t low = 65535, high = 0, eroded_low = 65535, eroded_high = 0;
  for (size_t y = 0; y < 97; ++y)
    for (size_t x = 0; x < 129; ++x) {
      low = std::min(low, SampleAt(noise, 129, x, y));
      high = std::max(high, SampleAt(noise, 129, x, y));
      eroded_low = std::min(eroded_low, SampleAt(whole, 129, x, y));
      eroded_high = std::max(eroded_high, SampleAt(whole, 129, x, y));
    }
  EXPECT_GE(eroded_low, low);
  EXPECT_LE(eroded_high, high);
}

TEST(KolmworldErode, LandscapeOptionsThatCannotBeMadeEndWithTheirMessage) {
  ScratchDir dir;
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--erode", "--model", "landscape", "--tile-size", "64", "--tile", "0,0", "out.r16"},
       "--model landscape needs --size: drainage reaches the whole map!"},
      {{"--erode", "--model", "landscape", "--tile-size", "64", "--tiles", "0..1,0..0", "out"},
       "--model landscape needs --size: drainage reaches the whole map!"},
      {{"--erode", "--model", "rivers", "out.r16"}, "[model] parameter error!"},
      {{"--erode", "--model", "landscape", "--years", "-1", "out.r16"}, "[years] parameter error!"},
      {{"--erode", "--model", "landscape", "--years", "20000000", "out.r16"}, "[years] parameter error!"},
      {{"--erode", "--model", "landscape", "--erodibility", "0.01", "out.r16"}, "[erodibility] parameter error!"},
      {{"--erode", "--model", "landscape", "--softness", "2", "out.r16"}, "[softness] parameter error!"},
      {{"--erode", "--model", "landscape", "--uplift", "11", "out.r16"}, "[uplift] parameter error!"},
      {{"--erode", "--model", "landscape", "--droplets", "2", "out.r16"}, "--droplets needs --model droplets!"},
      {{"--erode", "--droplets", "2", "out.r16"}, "--droplets needs --model droplets!"},
      {{"--erode", "--size", "99x99", "--tile-size", "64", "--tile", "0,0", "--droplets", "2", "out.r16"},
       "--droplets needs --model droplets!"},
      {{"--erode", "--tile-size", "64", "--tile", "0,0", "--years", "1000", "out.r16"},
       "--years, --erodibility, --softness and --uplift need --model landscape!"},
      {{"--erode", "--model", "droplets", "--years", "1000", "out.r16"},
       "--years, --erodibility, --softness and --uplift need --model landscape!"},
      // The flow graph numbers samples in 32 bits.
      {{"--erode", "--size", "65537x65537", "out.r16"}, "--model landscape takes maps of fewer than 4294967296 samples!"},
      {{"--erode", "--size", "65536x65536", "--tile-size", "1024", "--tile", "3,5", "out.r16"},
       "--model landscape takes maps of fewer than 4294967296 samples!"},
  };
  for (const auto& c : cases) {
    const RunResult run = RunTool("kolmworld", c.args, dir.path());
    EXPECT_EQ(run.exit_code, 1) << c.message;
    EXPECT_EQ(run.console, Line(c.message));
  }
  EXPECT_FALSE(PathExists(dir / "out.r16"));
  EXPECT_FALSE(PathExists(dir / "out"));
}

// The new landforms tile and thread as the noise does: four tiles made
// alone are the whole map, on any number of threads.
TEST(KolmworldLandforms, RidgedAndWarpedTilesAreTheWholeMap) {
  ScratchDir dir;
  for (const std::vector<std::string>& form : {std::vector<std::string>{"--method", "ridged"},
                                               std::vector<std::string>{"--warp", "80"},
                                               std::vector<std::string>{"--method=ridged", "--warp=30.5"}}) {
    std::vector<std::string> whole_args = form;
    whole_args.insert(whole_args.end(), {"--size", "257x257", "--threads", "1", "whole.r16"});
    ASSERT_EQ(RunTool("kolmworld", whole_args, dir.path()).exit_code, 0);
    const std::string whole = ReadFileBytes(dir / "whole.r16");
    const RunResult plain = RunTool("kolmworld", {"--size", "257x257", "plain.r16"}, dir.path());
    ASSERT_EQ(plain.exit_code, 0);
    EXPECT_FALSE(whole == ReadFileBytes(dir / "plain.r16"));
    for (int row = 0; row < 2; ++row)
      for (int column = 0; column < 2; ++column) {
        std::vector<std::string> tile_args = form;
        tile_args.insert(tile_args.end(), {"--tile-size", "128", "--tile",
                                           std::to_string(column) + "," + std::to_string(row), "tile.r16"});
        ASSERT_EQ(RunTool("kolmworld", tile_args, dir.path()).exit_code, 0);
        const std::string tile = ReadFileBytes(dir / "tile.r16");
        size_t differing = 0;
        for (size_t y = 0; y < 129; ++y)
          for (size_t x = 0; x < 129; ++x)
            differing += SampleAt(tile, 129, x, y) != SampleAt(whole, 257, 128 * column + x, 128 * row + y);
        EXPECT_EQ(differing, 0u) << form[0];
        unlink((dir / "tile.r16").c_str());
      }
    unlink((dir / "whole.r16").c_str());
    unlink((dir / "plain.r16").c_str());
  }
  const RunResult midpoint = RunTool("kolmworld", {"--method", "midpoint", "--warp", "5", "m.r16"}, dir.path());
  EXPECT_EQ(midpoint.console, Line("--warp needs --method noise or ridged!"));
  EXPECT_EQ(RunTool("kolmworld", {"--warp", "4097", "m.r16"}, dir.path()).console, Line("[warp] parameter error!"));
}
