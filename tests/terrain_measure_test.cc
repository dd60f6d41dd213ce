// terrain_measure on maps whose measures are known: a river whose slope
// falls with its drainage area as a chosen power, a bowl, a pattern of
// known curvature, planes of known steps, changes at known scales; and on
// a real DEM; and kolmworld's map eroded by the landscape model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "tests/map_fixtures.h"
#include "tests/scratch.h"
#include "tests/tool_runner.h"

namespace {

class TerrainMeasure : public testing::Test {
 protected:
  ScratchDir dir;

  // The tool's lines of a run that succeeded.
  std::string Measure(const std::vector<std::string>& args) {
    const RunResult run = RunTool("terrain_measure", args, dir.path());
    EXPECT_EQ(run.exit_code, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
    return run.console;
  }

  // A GeoTIFF of width x height cells of dx x dy metres.
  void Map(const std::string& name, int width, int height, double dx, double dy, const std::vector<float>& heights) {
    std::ostringstream place;
    place << "-a_ullr 0 " << height * dy << " " << width * dx << " 0";
    ASSERT_TRUE(FloatGeoTiff(dir.path(), name, width, height, heights, place.str()));
  }
};

// The value after key on the line of the measure, NaN where it is none.
double Value(const std::string& lines, const std::string& measure, const std::string& key) {
  std::istringstream in(lines);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string word;
    if (!(words >> word) || word != measure) continue;
    for (std::string value; words >> word >> value;) {
      if (word == key) return value == "nan" || value == "-nan" ? NAN : std::stod(value);
    }
  }
  ADD_FAILURE() << "no " << measure << " " << key << " in\n" << lines;
  return NAN;
}

// A river down the middle row of a map of 3 rows, flowing east, between
// walls that drain into it, so that the river's sample x drains 3 (x + 1)
// cells. Its height is set so that the drop over 5 steps is that of a
// slope k A^-theta, the measure's own definition; dip, where >= 0, lowers
// that sample a metre below the next one.
std::vector<float> River(int length, double dx, double dy, double theta, int dip) {
  const double cell = dx * dy, k = 0.1 * std::pow(1e5, theta);
  std::vector<double> river(static_cast<size_t>(length));
  for (int x = length - 5; x < length; ++x) river[x] = 0.01 * (length - 1 - x);
  for (int x = length - 6; x >= 0; --x) river[x] = river[x + 5] + 5 * dx * k * std::pow(3.0 * (x + 1) * cell, -theta);
  if (dip >= 0) river[dip] = river[dip + 1] - 1;
  std::vector<float> heights(3 * river.size());
  for (int x = 0; x < length; ++x) {
    heights[x] = heights[2 * length + x] = static_cast<float>(river[x] + 100);
    heights[length + x] = static_cast<float>(river[x]);
  }
  return heights;
}

// The fitted concavity is the river's, over the channels of at least
// 0.1 km^2 that lie 5 steps from the outlet (cells of 50 x 40 m: the
// samples from 16 on, to the sixth from the end), of either slope surface.
TEST_F(TerrainMeasure, ConcavityOfARiverIsItsExponent) {
  constexpr int kLength = 3000;
  for (const double theta : {0.35, 0.5, 0.7}) {
    Map("river.tif", kLength, 3, 50, 40, River(kLength, 50, 40, theta, -1));
    for (const char* surface : {"filled", "raw"}) {
      const std::string lines = Measure({"--slope", surface, "river.tif"});
      EXPECT_NEAR(Value(lines, "concavity", "theta"), theta, 0.02) << lines;
      EXPECT_GT(Value(lines, "concavity", "r2"), 0.99) << lines;
      EXPECT_EQ(Value(lines, "concavity", "channels"), kLength - 21) << lines;
      EXPECT_GE(Value(lines, "concavity", "bins"), 15) << lines;
      EXPECT_EQ(Value(lines, "depressions", "share"), 0) << lines;
      EXPECT_EQ(Value(lines, "depressions", "through"), 0) << lines;
      EXPECT_EQ(Value(lines, "pits", "share"), 0) << lines;
    }
  }
}

// A sample a metre below the river's next is the one depression, the one
// pit, and lies on the path of every channel of 1 km^2 (from sample 166 on)
// above it.
TEST_F(TerrainMeasure, ADepressionOnTheRiverIsOnThePathsAboveIt) {
  constexpr int kLength = 3000, kDip = 1500;
  Map("river.tif", kLength, 3, 50, 40, River(kLength, 50, 40, 0.5, kDip));
  const std::string lines = Measure({"river.tif"});
  const double samples = 3.0 * kLength, channels = kLength - 166;
  EXPECT_NEAR(Value(lines, "depressions", "share"), 1 / samples, 1e-6) << lines;
  EXPECT_NEAR(Value(lines, "depressions", "largest"), 1 / samples, 1e-6) << lines;
  EXPECT_NEAR(Value(lines, "depressions", "fill"), 1 / samples, 1e-7) << lines;
  EXPECT_EQ(Value(lines, "depressions", "channels"), channels) << lines;
  EXPECT_NEAR(Value(lines, "depressions", "in"), 1 / channels, 1e-4) << lines;
  EXPECT_NEAR(Value(lines, "depressions", "through"), (kDip - 166 + 1) / channels, 1e-4) << lines;
  EXPECT_NEAR(Value(lines, "pits", "share"), 1.0 / (kLength - 2), 1e-6) << lines;
}

// A bowl h = a r^2 fills to the lowest sample of its edge, the middle of a
// side: one depression of the disc within it, its fill known sample by
// sample; its one pit is the centre; its Laplacian 4a everywhere.
TEST_F(TerrainMeasure, ABowlFillsToItsRim) {
  constexpr int kSide = 33;
  constexpr double kCell = 40, kA = 0.001;
  const std::vector<float> bowl = FloatHeights(kSide, kSide, [&](int c, int r) {
    const double x = (c - 16) * kCell, y = (r - 16) * kCell;
    return static_cast<float>(kA * (x * x + y * y));
  });
  Map("bowl.tif", kSide, kSide, kCell, kCell, bowl);
  const float rim = bowl[16];
  double deep = 0, fill = 0;
  for (const float h : bowl) {
    if (rim - h > 1e-3) ++deep;
    fill += std::max(0.0f, rim - h);
  }
  const double samples = kSide * kSide;
  const std::string lines = Measure({"bowl.tif"});
  EXPECT_NEAR(Value(lines, "depressions", "share"), deep / samples, 1e-6) << lines;
  EXPECT_NEAR(Value(lines, "depressions", "largest"), deep / samples, 1e-6) << lines;
  EXPECT_NEAR(Value(lines, "depressions", "fill"), fill / samples, 1e-3) << lines;
  EXPECT_NEAR(Value(lines, "pits", "share"), 1.0 / ((kSide - 2) * (kSide - 2)), 1e-6) << lines;
  EXPECT_NEAR(Value(lines, "laplacian", "sd"), 0, 1e-3) << lines;
  EXPECT_EQ(Value(lines, "bounds", "min"), 0) << lines;
  EXPECT_NEAR(Value(lines, "bounds", "max"), kA * 2 * 640 * 640, 1e-3) << lines;
}

// The 5-point Laplacian of a pattern 0, 1, 0, -1 metres along one axis
// (and a plane along the other) is 0, -2/d^2, 0, 2/d^2 with d that axis's
// spacing: its sd is sqrt(2)/d^2, in 1/km.
TEST_F(TerrainMeasure, LaplacianInPerKilometre) {
  constexpr int kPattern[4] = {0, 1, 0, -1};
  const struct {
    bool across;  // the pattern along the rows, else down the columns
    double sd;
  } cases[] = {{true, 1000 * std::sqrt(2.0) / 100}, {false, 1000 * std::sqrt(2.0) / 400}};
  for (const auto& c : cases) {
    const int width = c.across ? 66 : 10, height = c.across ? 10 : 66;
    Map("pattern.tif", width, height, 10, 20, FloatHeights(width, height, [&](int x, int y) {
          return c.across ? 50.0f + kPattern[x % 4] + 2 * y : 50.0f + kPattern[y % 4] + 2 * x;
        }));
    const std::string lines = Measure({"pattern.tif"});
    EXPECT_NEAR(Value(lines, "laplacian", "sd"), c.sd, 1e-3) << lines;
    EXPECT_EQ(Value(lines, "pits", "share"), 0) << lines;
  }
}

std::string R16(const std::vector<uint16_t>& samples) {
  std::string bytes;
  for (const uint16_t s : samples) bytes += {static_cast<char>(s & 0xFF), static_cast<char>(s >> 8)};
  return bytes;
}

// Steps between 4-neighbours against the talus angle: a float map's are
// steeper when over tan(talus) x distance; a 16-bit map's only when over
// that and a sample's step too, here 0.01 m (5.7735 m allowed at 30
// degrees and 10 m: 578 steps are not steeper, 579 are).
TEST_F(TerrainMeasure, StepsSteeperThanTheTalus) {
  Map("plane.tif", 20, 10, 10, 10, FloatHeights(20, 10, [](int x, int y) { return 3.0f * x + 1.0f * y; }));
  const double east = 19 * 10, pairs = east + 20 * 9;
  const struct {
    const char* talus;
    double steeper;
  } planes[] = {{"15", east / pairs}, {"17", 0}, {"5", 1}};
  for (const auto& c : planes) {
    const std::string lines = Measure({"--talus", c.talus, "plane.tif"});
    EXPECT_NEAR(Value(lines, "thermal", "max_angle"), std::atan(0.3) * 180 / M_PI, 1e-3) << lines;
    EXPECT_NEAR(Value(lines, "thermal", "steeper"), c.steeper, 1e-6) << c.talus << lines;
  }
  for (const int step : {578, 579}) {
    std::vector<uint16_t> samples(64);
    std::vector<float> heights(64);
    for (int i = 0; i < 64; ++i) {
      samples[i] = static_cast<uint16_t>(step * (i % 8));
      heights[i] = static_cast<float>(0.01 * samples[i]);
    }
    WriteFileBytes(dir / "steps.r16", R16(samples));
    const std::string lines =
        Measure({"--talus", "30", "--cell-size", "10", "--height-range", "0..655.35", "steps.r16"});
    EXPECT_EQ(Value(lines, "thermal", "steeper"), step == 578 ? 0 : 0.5) << lines;
    Map("steps.tif", 8, 8, 10, 10, heights);
    EXPECT_EQ(Value(Measure({"--talus", "30", "steps.tif"}), "thermal", "steeper"), 0.5);
  }
}

// The change's sd at scale: a change from sample to sample is gone after
// the least blur; one of two halves stays after 40 m and fades with scale.
// Bounds: within the heights before, or not.
TEST_F(TerrainMeasure, ChangeAtScaleAndBounds) {
  const auto plane = [](int x, int y) { return 500.0f + 2.0f * x + 1.0f * y; };
  Map("before.tif", 64, 64, 10, 10, FloatHeights(64, 64, plane));
  Map("speckle.tif", 64, 64, 10, 10,
      FloatHeights(64, 64, [&](int x, int y) { return plane(x, y) + ((x + y) % 2 ? 1.0f : -1.0f); }));
  Map("halves.tif", 64, 64, 10, 10,
      FloatHeights(64, 64, [&](int x, int y) { return plane(x, y) + (x < 32 ? 0.5f : -0.5f); }));
  const std::string speckle = Measure({"--before", "before.tif", "speckle.tif"});
  EXPECT_NEAR(Value(speckle, "change", "sd"), 1, 1e-6) << speckle;
  for (const char* blur : {"blur40", "blur160", "blur640"}) EXPECT_LT(Value(speckle, "change", blur), 0.05) << speckle;
  EXPECT_EQ(Value(speckle, "bounds", "before_min"), 500) << speckle;
  EXPECT_EQ(Value(speckle, "bounds", "min"), 499) << speckle;
  EXPECT_EQ(speckle.find("within yes"), std::string::npos) << speckle;
  const std::string halves = Measure({"--before", "before.tif", "halves.tif"});
  EXPECT_NEAR(Value(halves, "change", "sd"), 0.5, 1e-6) << halves;
  const double blur40 = Value(halves, "change", "blur40"), blur160 = Value(halves, "change", "blur160"),
               blur640 = Value(halves, "change", "blur640");
  EXPECT_GT(blur40, 0.45) << halves;
  EXPECT_LT(blur160, blur40) << halves;
  EXPECT_LT(blur640, blur160) << halves;
  EXPECT_NE(Measure({"--before", "speckle.tif", "before.tif"}).find("within yes"), std::string::npos);
}

// Likeness to the map before: the correlation of the two after the 640 m
// blur, and the range over the range before. Stripes leave the large
// form (r640 near 1) and widen the range by their 2 m; the form turned
// about is the same range and r640 -1; a form of its own, a ridge across
// the slope, correlates less.
TEST_F(TerrainMeasure, LikenessToTheMapBefore) {
  constexpr int kSide = 64;
  const auto slope = [](int x, int y) { return 500.0f + 8.0f * x + 2.0f * y; };
  const double range = 8.0 * 63 + 2.0 * 63;
  Map("before.tif", kSide, kSide, 100, 100, FloatHeights(kSide, kSide, slope));
  Map("speckle.tif", kSide, kSide, 100, 100,
      FloatHeights(kSide, kSide, [&](int x, int y) { return slope(x, y) + (x % 2 ? 1.0f : -1.0f); }));
  Map("turned.tif", kSide, kSide, 100, 100,
      FloatHeights(kSide, kSide, [&](int x, int y) { return slope(kSide - 1 - x, kSide - 1 - y); }));
  Map("ridge.tif", kSide, kSide, 100, 100, FloatHeights(kSide, kSide, [&](int, int y) {
        return 500.0f + 20.0f * static_cast<float>(std::min(y, kSide - 1 - y));
      }));
  const struct {
    const char* map;
    double r640_low, r640_high, range;
  } cases[] = {
      {"before.tif", 0.9999, 1, 1},
      {"speckle.tif", 0.999, 1, (range + 2) / range},
      {"turned.tif", -1, -0.9999, 1},
      {"ridge.tif", -0.5, 0.5, 20.0 * 31 / range},
  };
  for (const auto& c : cases) {
    const std::string lines = Measure({"--before", "before.tif", c.map});
    EXPECT_GE(Value(lines, "likeness", "r640"), c.r640_low) << c.map << lines;
    EXPECT_LE(Value(lines, "likeness", "r640"), c.r640_high) << c.map << lines;
    EXPECT_NEAR(Value(lines, "likeness", "range"), c.range, 1e-4) << c.map << lines;
  }
  EXPECT_EQ(Measure({"before.tif"}).find("likeness"), std::string::npos);
}

// Holes are in no measure: a bowl with a ring of holes outside its rim
// and a hole at its centre measures the samples left.
TEST_F(TerrainMeasure, HolesAreLeftOut) {
  const std::vector<float> heights = FloatHeights(20, 20, [](int x, int y) {
    if (x == 10 && y == 10) return -9999.0f;
    return x == 0 || y == 19 ? -9999.0f : 100.0f + x;
  });
  ASSERT_TRUE(FloatGeoTiff(dir.path(), "holes.tif", 20, 20, heights, "-a_nodata -9999 -a_ullr 0 200 200 0"));
  const std::string lines = Measure({"holes.tif"});
  EXPECT_EQ(Value(lines, "map", "holes"), 20 + 19 + 1) << lines;
  EXPECT_EQ(Value(lines, "bounds", "min"), 101) << lines;
  EXPECT_EQ(Value(lines, "bounds", "max"), 119) << lines;
  EXPECT_EQ(Value(lines, "depressions", "share"), 0) << lines;
  EXPECT_EQ(Value(lines, "pits", "share"), 0) << lines;
  EXPECT_NEAR(Value(lines, "laplacian", "sd"), 0, 1e-9) << lines;
  EXPECT_NEAR(Value(lines, "thermal", "max_angle"), std::atan(0.1) * 180 / M_PI, 1e-4) << lines;
}

// A map that cannot be read, or a wrong option, ends with one line and 1.
TEST_F(TerrainMeasure, RefusesWhatItCannotMeasure) {
  WriteFileBytes(dir / "cut.tif", "II*\0");
  Map("small.tif", 8, 8, 10, 10, std::vector<float>(64, 1.0f));
  Map("other.tif", 9, 8, 10, 10, std::vector<float>(72, 1.0f));
  const std::vector<std::vector<std::string>> cases = {
      {"missing.tif"}, {"cut.tif"}, {"--talus", "90", "small.tif"}, {"--before", "other.tif", "small.tif"}, {}};
  for (const auto& args : cases) {
    const RunResult run = RunTool("terrain_measure", args, dir.path());
    EXPECT_EQ(run.exit_code, 1) << run.console;
    EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
  }
}

// The real DEM Debian ships with matplotlib (344 x 403 metres in cells of
// about 74 x 92.6 m) drains like fluvial land.
TEST_F(TerrainMeasure, RealDemIsFluvial) {
  const std::string dem = "/usr/share/matplotlib/mpl-data/sample_data/jacksboro_fault_dem.npz";
  ASSERT_TRUE(Installed(dem));
  ASSERT_TRUE(Installed("/usr/bin/python3"));
  ASSERT_EQ(ClientOutput(dir.path(), "/usr/bin/python3 -c \"import numpy; numpy.save('dem.npy', numpy.load('" + dem +
                                         "')['elevation'].astype('<f4')); print('made')\" 2>&1"),
            "made\n");
  const std::string lines = Measure({"--cell-size", "74x92.6", "dem.npy"});
  const double theta = Value(lines, "concavity", "theta");
  EXPECT_GE(theta, 0.35) << lines;
  EXPECT_LE(theta, 0.7) << lines;
  EXPECT_GE(Value(lines, "concavity", "r2"), 0.9) << lines;
  EXPECT_NEAR(Value(lines, "depressions", "share"), 0.046, 0.005) << lines;
  EXPECT_LT(Value(lines, "depressions", "largest"), 0.01) << lines;
}

// kolmworld's default map at 257 x 257 eroded by the landscape model with
// its defaults, on one thread and on 15 (the same bytes): it drains and
// wears as the goals for eroded land say, and keeps the input's forms.
TEST_F(TerrainMeasure, LandscapeModelMeetsTheGoalsOnASmallWorld) {
  ASSERT_EQ(RunTool("kolmworld", {"--size", "257x257", "--depth", "32f", "raw.tif"}, dir.path()).exit_code, 0);
  for (const char* threads : {"1", "15"}) {
    const RunResult run = RunTool(
        "kolmerode", {"--model", "landscape", "--threads", threads, "raw.tif", std::string("eroded") + threads + ".tif"},
        dir.path());
    ASSERT_EQ(run.exit_code, 0) << run.console;
  }
  ASSERT_TRUE(ReadFileBytes(dir / "eroded1.tif") == ReadFileBytes(dir / "eroded15.tif"));
  const std::string raw = Measure({"raw.tif"});
  const std::string lines = Measure({"--before", "raw.tif", "eroded1.tif"});
  const double theta = Value(lines, "concavity", "theta");
  EXPECT_GE(theta, 0.35) << lines;
  EXPECT_LE(theta, 0.7) << lines;
  EXPECT_GE(Value(lines, "concavity", "r2"), 0.9) << lines;
  EXPECT_LE(Value(lines, "depressions", "share"), 0.05) << lines;
  EXPECT_LE(Value(lines, "depressions", "largest"), 0.01) << lines;
  EXPECT_LE(Value(lines, "depressions", "fill"), 0.3) << lines;
  EXPECT_LE(Value(lines, "pits", "share"), Value(raw, "pits", "share")) << lines << raw;
  EXPECT_LE(Value(lines, "laplacian", "sd"), 1.5 * Value(raw, "laplacian", "sd")) << lines << raw;
  EXPECT_GE(Value(lines, "change", "blur640"), Value(lines, "change", "sd") / 4) << lines;
  // Within the input's range but for the uplift: 0.3 mm a year for 1e6 years.
  EXPECT_GE(Value(lines, "bounds", "min"), Value(lines, "bounds", "before_min")) << lines;
  EXPECT_LE(Value(lines, "bounds", "max"), Value(lines, "bounds", "before_max") + 300) << lines;
  // The input's large forms stay: its ridges and valleys where they were, most of its relief.
  EXPECT_GE(Value(lines, "likeness", "r640"), 0.8) << lines;
  EXPECT_GE(Value(lines, "likeness", "range"), 0.7) << lines;
}

}  // namespace
