// The tools that read maps, kolmview, kolmexport and kolmerode, on samples
// that are no heights, as users run them: one rule for all, in the reader.
// An infinite sample makes no map; a NaN is a hole. A raw map's --size is
// read alike by every tool. And NumPy's arrays, written and read by the
// tools as numpy reads and writes them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "tests/map_fixtures.h"
#include "tests/tool_runner.h"

namespace {

struct ToolRun {
  const char* tool;
  std::vector<std::string> args;  // after the input: the output first
};

const ToolRun kReaders[] = {
    {"kolmview", {"out.png", "gray", "1"}},
    {"kolmview", {"out.png", "relief", "1", "--width", "8"}},
    {"kolmexport", {"out.glb", "glb2"}},
    {"kolmexport", {"out.glb", "glb2", "--max-error", "1"}},
    {"kolmerode", {"out.tif"}},
    {"kolmerode", {"--tile-size", "16", "--tile", "1,0", "out.tif"}},
};

// The arguments of the run on that input, kolmerode's options first.
std::vector<std::string> Arguments(const ToolRun& run, const std::string& input) {
  std::vector<std::string> args = run.args;
  args.insert(std::string(run.tool) == "kolmerode" ? args.end() - 1 : args.begin(), input);
  return args;
}

std::string Named(const ToolRun& run, const std::string& input) {
  std::string name = std::string(run.tool) + " " + input;
  for (const std::string& arg : run.args) name += " " + arg;
  return name;
}

// +Inf or -Inf anywhere in an EXR or a float GeoTIFF: one line, exit 1,
// nothing written, in every tool and every way it reads the map.
TEST(MapData, AnInfiniteHeightIsRefusedByEveryTool) {
  ScratchDir dir;
  for (const float infinity : {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()}) {
    std::vector<float> heights = FloatHeights(33, 33, [](int c, int r) { return 100.0f + c + 2.0f * r; });
    heights[7 * 33 + 25] = infinity;
    ASSERT_TRUE(FloatExr(dir / "i.exr", 33, 33, heights));
    ASSERT_TRUE(FloatGeoTiff(dir.path(), "i.tif", 33, 33, heights, "-a_ullr -5 325 325 -5"));
    const std::set<std::string> files = FilesIn(dir.path());
    for (const char* input : {"i.exr", "i.tif"})
      for (const ToolRun& run : kReaders) {
        const RunResult result = RunTool(run.tool, Arguments(run, input), dir.path());
        EXPECT_EQ(result.exit_code, 1) << Named(run, input);
        EXPECT_EQ(result.console, "[infile] holds an infinite height!\r\n") << Named(run, input);
        EXPECT_EQ(FilesIn(dir.path()), files) << Named(run, input);
      }
  }
}

// A NaN is a hole, not a failure: every tool takes the map.
TEST(MapData, ANaNIsAHole) {
  ScratchDir dir;
  std::vector<float> heights = FloatHeights(33, 33, [](int c, int r) { return 100.0f + c + 2.0f * r; });
  heights[7 * 33 + 25] = std::nanf("");
  ASSERT_TRUE(FloatExr(dir / "n.exr", 33, 33, heights));
  for (const ToolRun& run : kReaders) {
    const RunResult result = RunTool(run.tool, Arguments(run, "n.exr"), dir.path(), Keys("y"));
    EXPECT_EQ(result.exit_code, 0) << Named(run, "n.exr") << result.console;
  }
}

// --size WxH takes an x of either case in every tool, as kolmworld's does:
// the same map either way.
TEST(MapData, ARawMapsSizeTakesEitherX) {
  ScratchDir dir;
  ASSERT_EQ(RunTool("kolmworld", {"--size", "40X30", "in.r16"}, dir.path()).exit_code, 0);
  ASSERT_EQ(ReadFileBytes(dir / "in.r16").size(), 2u * 40 * 30);
  const struct {
    const char* tool;
    std::vector<std::string> args;  // the size last
    const char* output;
  } runs[] = {
      {"kolmview", {"in.r16", "out.png", "gray", "1", "--size"}, "out.png"},
      {"kolmexport", {"in.r16", "out.stl", "stl", "--size"}, "out.stl"},
      {"kolmerode", {"in.r16", "out.r16", "--size"}, "out.r16"},
  };
  for (const auto& run : runs) {
    std::string made[2];
    for (int i = 0; i < 2; ++i) {
      std::vector<std::string> args = run.args;
      args.push_back(i == 0 ? "40x30" : "40X30");
      if (std::string(run.tool) == "kolmerode") std::rotate(args.begin(), args.begin() + 2, args.end());
      std::filesystem::remove(dir / run.output);
      const RunResult result = RunTool(run.tool, args, dir.path());
      EXPECT_EQ(result.exit_code, 0) << run.tool << " " << args.back() << ": " << result.console;
      made[i] = ReadFileBytes(dir / run.output);
    }
    EXPECT_FALSE(made[0].empty()) << run.tool;
    EXPECT_EQ(made[0], made[1]) << run.tool;
  }
}

// An .npy file of that header dictionary, padded as NumPy pads it, and
// data.
std::string NpyFile(const std::string& dictionary, const std::string& data) {
  std::string header = dictionary;
  header.append(63 - (10 + header.size()) % 64, ' ').push_back('\n');
  std::string file = "\x93NUMPY";
  file += {1, 0, static_cast<char>(header.size()), 0};
  return file + header + data;
}

std::string FloatBytes(const std::vector<float>& heights) {
  std::string bytes(heights.size() * sizeof(float), '\0');
  std::memcpy(bytes.data(), heights.data(), bytes.size());
  return bytes;
}

// What NumPy's Python prints of a script run in dir.
std::string NumpySays(const std::string& dir, const std::string& script) {
  return ClientOutput(dir, "/usr/bin/python3 -c \"import numpy; from osgeo import gdal; " + script + "\" 2>&1");
}

// numpy.load reads kolmworld's .npy as the world's samples at each depth:
// the same shape and values GDAL reads of the same world as a GeoTIFF.
TEST(MapData, NumpyLoadsAnNpyAsGdalReadsTheSameWorldsTif) {
  ASSERT_TRUE(Installed("/usr/bin/python3"));
  const struct {
    const char* depth;
    const char* type;
  } cases[] = {{nullptr, "float32"}, {"16", "uint16"}, {"8", "uint8"}};
  for (const auto& c : cases) {
    ScratchDir dir;
    std::vector<std::string> args = {"--size", "67x45", "--seed", "9", "--height-range", "-30..900"};
    if (c.depth != nullptr) args.insert(args.end(), {"--depth", c.depth});
    for (const char* name : {"w.npy", "w.tif"}) {
      args.push_back(name);
      const RunResult result = RunTool("kolmworld", args, dir.path());
      ASSERT_EQ(result.exit_code, 0) << name << result.console;
      args.pop_back();
    }
    EXPECT_EQ(NumpySays(dir.path(), "a = numpy.load('w.npy'); t = gdal.Open('w.tif').ReadAsArray(); "
                                    "print(a.shape, a.dtype, a.dtype == t.dtype, numpy.array_equal(a, t))"),
              std::string("(45, 67) ") + c.type + " True True\n")
        << c.type;
  }
}

// An .npy is read as every map is: kolmview draws, kolmerode erodes and
// kolmexport meshes what NumPy wrote as the same heights in a GeoTIFF; and
// NumPy reads back what kolmerode wrote, holes as NaN.
TEST(MapData, AnNpyThatNumpyWroteIsReadByEveryTool) {
  ASSERT_TRUE(Installed("/usr/bin/python3"));
  ScratchDir dir;
  ASSERT_EQ(NumpySays(dir.path(), "a = (numpy.arange(41 * 29, dtype='<f4').reshape(29, 41) % 37) * 3.5 + 100; "
                                  "a[5, 7] = numpy.nan; numpy.save('n.npy', a); "
                                  "d = gdal.GetDriverByName('GTiff').Create('n.tif', 41, 29, 1, gdal.GDT_Float32); "
                                  "d.SetGeoTransform((-5, 10, 0, 5, 0, -10)); d.GetRasterBand(1).WriteArray(a); "
                                  "d = None; print('made')"),
            "made\n");
  for (const auto& [tool, args] :
       {std::pair<const char*, std::vector<std::string>>{"kolmview", {"IN", "OUT.png", "relief", "1"}},
        {"kolmexport", {"IN", "OUT.stl", "stlb"}},
        {"kolmerode", {"--model", "droplets", "--droplets", "0.5", "IN", "OUT.tif"}}}) {
    for (const char* input : {"n", "n.tif"}) {
      std::vector<std::string> run = args;
      for (std::string& arg : run) {
        if (arg == "IN") arg = input == std::string("n") ? "n.npy" : "n.tif";
        if (arg.starts_with("OUT")) arg.replace(0, 3, input == std::string("n") ? "from_npy" : "from_tif");
      }
      const RunResult result = RunTool(tool, run, dir.path(), Keys("y"));
      ASSERT_EQ(result.exit_code, 0) << tool << " " << input << result.console;
    }
    const std::string& output = *std::ranges::find_if(args, [](const std::string& arg) { return arg.starts_with("OUT"); });
    const std::string ending = output.substr(3);
    if (ending != ".tif") {
      EXPECT_EQ(ReadFileBytes(dir / ("from_npy" + ending)), ReadFileBytes(dir / ("from_tif" + ending))) << tool;
    }
  }
  EXPECT_EQ(NumpySays(dir.path(), "print(numpy.array_equal(gdal.Open('from_npy.tif').ReadAsArray(), "
                                  "gdal.Open('from_tif.tif').ReadAsArray(), equal_nan=True))"),
            "True\n");
  ASSERT_EQ(RunTool("kolmerode", {"--model", "droplets", "--droplets", "0.5", "n.npy", "back.npy"}, dir.path()).exit_code, 0);
  EXPECT_EQ(NumpySays(dir.path(), "a = numpy.load('back.npy'); print(a.shape, a.dtype, numpy.isnan(a[5, 7]), "
                                  "numpy.array_equal(a, gdal.Open('from_npy.tif').ReadAsArray(), equal_nan=True))"),
            "(29, 41) float32 True True\n");
}

// An .npy that is not a whole array of 8- or 16-bit samples or floats, in C
// order and little-endian, is refused by every tool with the reader's line,
// and nothing is written.
TEST(MapData, AnNpyNotOfTheLibrarysArraysIsRefusedByEveryTool) {
  ScratchDir dir;
  const std::string heights = FloatBytes(FloatHeights(33, 33, [](int c, int r) { return 100.0f + c + r; }));
  const std::string whole = NpyFile("{'descr': '<f4', 'fortran_order': False, 'shape': (33, 33), }", heights);
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"cut", whole.substr(0, whole.size() - 1)},
      {"long", whole + "x"},
      {"header_cut", whole.substr(0, 40)},
      {"magic", "\x93NUMPZ" + whole.substr(6)},
      {"version", whole.substr(0, 6) + "\x04" + whole.substr(7)},
      {"big_endian", NpyFile("{'descr': '>f4', 'fortran_order': False, 'shape': (33, 33), }", heights)},
      {"fortran", NpyFile("{'descr': '<f4', 'fortran_order': True, 'shape': (33, 33), }", heights)},
      {"doubles", NpyFile("{'descr': '<f8', 'fortran_order': False, 'shape': (33, 33), }", heights + heights)},
      {"three_d", NpyFile("{'descr': '<f4', 'fortran_order': False, 'shape': (33, 33, 1), }", heights)},
      {"no_shape", NpyFile("{'descr': '<f4', 'fortran_order': False, }", heights)},
      {"too_wide", NpyFile("{'descr': '<u2', 'fortran_order': False, 'shape': (1, 65538), }",
                           std::string(2 * 65538, '\0'))},
      {"huge", NpyFile("{'descr': '<f4', 'fortran_order': False, 'shape': (99999999999999999999, 2), }", heights)},
      {"header_past_end", whole.substr(0, 8) + "\xff\xff" + whole.substr(10)},
  };
  for (const auto& c : cases) {
    const std::string input = std::string(c.name) + ".npy";
    WriteFileBytes(dir / input, c.bytes);
    const std::set<std::string> files = FilesIn(dir.path());
    for (const ToolRun& run : kReaders) {
      const RunResult result = RunTool(run.tool, Arguments(run, input), dir.path());
      EXPECT_EQ(result.exit_code, 1) << Named(run, input);
      EXPECT_EQ(result.console, "Error reading input file!\r\n") << Named(run, input);
      EXPECT_EQ(FilesIn(dir.path()), files) << Named(run, input);
    }
  }
  // The same header and samples whole are a map.
  WriteFileBytes(dir / "whole.npy", whole);
  EXPECT_EQ(RunTool("kolmview", {"whole.npy", "whole.png", "gray", "1"}, dir.path()).exit_code, 0);
}

}  // namespace
