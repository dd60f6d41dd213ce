// The tools that read maps, kolmview, kolmexport and kolmerode, on samples
// that are no heights, as users run them: one rule for all, in the reader.
// An infinite sample makes no map; a NaN is a hole. A raw map's --size is
// read alike by every tool.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

}  // namespace
