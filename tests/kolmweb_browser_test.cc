// kolmweb's folder in the clients users open it in: the 3D Tiles validator,
// and CesiumJS and MapLibre GL JS in Debian's Chromium, headless, from a
// static server on 127.0.0.1 (tests/browser/drive.mjs): no console error,
// no request that fails or leaves the machine, the heights the pages give
// those of the map, and a picture on the screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/tool_runner.h"

namespace {

const std::string kTestsDir = KOLM_TESTS_DIR;
const std::string kModules = kTestsDir + "/node_modules";

// The map: 257 x 257 samples 30 m apart in UTM zone 32, near Innsbruck.
const char kSrs[] = "EPSG:32632";
constexpr double kMaxError = 0.5;

struct LonLat {
  double lon, lat;
};

// A map's heights as GDAL reads them: sample (c, r) at x0 + c * cell,
// y0 - r * cell in the map's CRS, row 0 the north edge.
struct Heights {
  int width = 0, height = 0;
  double x0 = 0, y0 = 0, cell = 0;
  std::vector<double> z;
  double At(int c, int r) const { return z[static_cast<size_t>(r) * width + c]; }
  // Bilinear between the four samples round (x, y).
  double Between(double x, double y) const {
    const double fc = (x - x0) / cell, fr = (y0 - y) / cell;
    const int c = std::clamp(static_cast<int>(fc), 0, width - 2), r = std::clamp(static_cast<int>(fr), 0, height - 2);
    const double u = fc - c, v = fr - r;
    const double north = At(c, r) + (At(c + 1, r) - At(c, r)) * u;
    const double south = At(c, r + 1) + (At(c + 1, r + 1) - At(c, r + 1)) * u;
    return north + (south - north) * v;
  }
  // The most a linear interpolation between points spacing metres apart
  // round (x, y) can miss the map by: spacing^2 / 8 times the map's
  // greatest second derivatives (|f_xx| + 2 |f_xy| + |f_yy|) over the
  // samples within two cells.
  double InterpolationBound(double x, double y, double spacing) const {
    const int c0 = std::clamp(static_cast<int>(std::round((x - x0) / cell)), 2, width - 3);
    const int r0 = std::clamp(static_cast<int>(std::round((y0 - y) / cell)), 2, height - 3);
    double most = 0;
    for (int r = r0 - 1; r <= r0 + 1; ++r)
      for (int c = c0 - 1; c <= c0 + 1; ++c) {
        const double xx = At(c + 1, r) - 2 * At(c, r) + At(c - 1, r);
        const double yy = At(c, r + 1) - 2 * At(c, r) + At(c, r - 1);
        const double xy = (At(c + 1, r + 1) - At(c - 1, r + 1) - At(c + 1, r - 1) + At(c - 1, r - 1)) / 4;
        most = std::max(most, std::abs(xx) + 2 * std::abs(xy) + std::abs(yy));
      }
    return spacing * spacing / (8 * cell * cell) * most;
  }
};

Heights ReadHeights(const std::string& dir, const std::string& tif) {
  const std::string xyz = ClientOutput(dir, "gdal_translate -q -of XYZ " + tif + " /vsistdout/");
  Heights heights;
  std::istringstream lines(xyz);
  double x, y, z;
  double first_y = NAN;
  while (lines >> x >> y >> z) {
    if (heights.z.empty()) {
      heights.x0 = x;
      heights.y0 = first_y = y;
    }
    if (y == first_y) ++heights.width;
    heights.z.push_back(z);
  }
  if (heights.width > 1) {
    heights.height = static_cast<int>(heights.z.size()) / heights.width;
    std::istringstream again(xyz);
    double x1;
    again >> x >> y >> z >> x1;
    heights.cell = x1 - heights.x0;
  }
  return heights;
}

// Points taken from one CRS to another by GDAL's own command.
std::vector<std::pair<double, double>> Transform(const std::string& dir, const std::string& from,
                                                 const std::string& to,
                                                 const std::vector<std::pair<double, double>>& points) {
  std::string input;
  char line[80];
  for (const auto& [a, b] : points) {
    std::snprintf(line, sizeof line, "%.12f %.12f\n", a, b);
    input += line;
  }
  WriteFileBytes(dir + "/points.in", input);
  std::istringstream out(ClientOutput(dir, "gdaltransform -s_srs " + from + " -t_srs " + to + " < points.in"));
  std::vector<std::pair<double, double>> result;
  double a, b, c;
  while (out >> a >> b >> c) result.push_back({a, b});
  return result;
}

// What the driver read back from a page.
struct PageReport {
  bool loaded = false;
  std::vector<std::string> problems;  // console errors, failed and outside requests, time-outs
  std::vector<double> heights;       // of the terrain, or of MapLibre's
  std::vector<double> tile_heights;  // of Cesium's tileset
  int colours = 0;
  double spread = 0;
  std::string text;
};

PageReport ParseReport(const std::string& text) {
  PageReport report;
  report.text = text;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string word;
    words >> word;
    if (word == "loaded") {
      report.loaded = true;
    } else if (word == "height" || word == "tileheight") {
      double lon, lat;
      std::string value;
      words >> lon >> lat >> value;
      const double height = value == "null" || value == "undefined" ? NAN : std::stod(value);
      (word == "height" ? report.heights : report.tile_heights).push_back(height);
    } else if (word == "screen") {
      words >> report.colours >> report.spread;
    } else if (word != "requests") {
      report.problems.push_back(line);
    }
  }
  return report;
}

// The page served by the driver's own static server, or by_python as
// README serves it, `python3 -m http.server`.
PageReport Drive(const std::string& dir, const std::string& root, const std::string& page, const std::string& kind,
                 const std::vector<LonLat>& points, bool by_python = false) {
  std::string lines;
  char line[80];
  for (const LonLat& p : points) {
    std::snprintf(line, sizeof line, "%.12f %.12f\n", p.lon, p.lat);
    lines += line;
  }
  WriteFileBytes(dir + "/" + kind + ".points", lines);
  return ParseReport(Capture("cd '" + dir + "' && node " + kTestsDir + "/browser/drive.mjs --root " + root + " --page " + page +
                                           " --kind " + kind + " --points " + kind + ".points --shot " + kind +
                                           ".png --seconds 120" + (by_python ? " --server python" : "") + " 2>&1"));
}

class KolmwebBrowser : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* client : {"puppeteer-core", "cesium", "maplibre-gl", "3d-tiles-validator"})
      ASSERT_TRUE(Installed(kModules + "/" + client + "/package.json"));
    ASSERT_TRUE(Installed("/usr/bin/chromium"));
    ASSERT_TRUE(Installed("/usr/bin/gdaltransform"));
    ASSERT_EQ(RunTool("kolmworld",
                      {"--size", "257x257", "--cell-size", "30", "--srs", kSrs, "--origin", "677000,5238000",
                       "--height-range", "200..1400", "--seed", "7", "world.tif"},
                      dir.path())
                  .exit_code,
              0);
    const RunResult web =
        RunTool("kolmweb", {"--max-error", "0.5", "--viewer-libs", kModules, "world.tif", "site"}, dir.path());
    ASSERT_EQ(web.exit_code, 0) << web.console << web.errors;
    std::smatch levels;
    ASSERT_TRUE(std::regex_search(web.console, levels, std::regex("Terrain: \\d+ tiles, levels 0 to (\\d+)")))
        << web.console;
    finest = std::stoi(levels[1]);
    std::smatch zooms;
    ASSERT_TRUE(std::regex_search(web.console, zooms, std::regex("Terrarium: \\d+ tiles, zooms 0 to (\\d+)")))
        << web.console;
    dem_finest = std::stoi(zooms[1]);
    heights = ReadHeights(dir.path(), "world.tif");
    ASSERT_EQ(heights.width, 257);
    ASSERT_EQ(heights.height, 257);
  }

  // n x n points over the map's middle, at the samples of the terrain's
  // finest level (217 cells a tile of 180 / 2^level degrees), where its
  // meshes keep to their bound.
  std::vector<LonLat> FinestSamples(int n) {
    const double span = (heights.width - 1) * heights.cell;
    const auto corners = Transform(dir.path(), kSrs, "EPSG:4326",
                                   {{heights.x0 + 0.1 * span, heights.y0 - 0.1 * span},
                                    {heights.x0 + 0.9 * span, heights.y0 - 0.9 * span}});
    const double spacing = 180.0 / 217 / std::ldexp(1.0, finest);
    std::vector<LonLat> points;
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        const double lon = corners[0].first + (corners[1].first - corners[0].first) * i / (n - 1);
        const double lat = corners[1].second + (corners[0].second - corners[1].second) * j / (n - 1);
        points.push_back({-180 + std::round((lon + 180) / spacing) * spacing,
                          -90 + std::round((lat + 90) / spacing) * spacing});
      }
    return points;
  }

  // The points in the map's CRS.
  std::vector<std::pair<double, double>> InMap(const std::vector<LonLat>& points) {
    std::vector<std::pair<double, double>> lon_lat;
    for (const LonLat& p : points) lon_lat.push_back({p.lon, p.lat});
    return Transform(dir.path(), "EPSG:4326", kSrs, lon_lat);
  }

  ScratchDir dir;
  Heights heights;
  int finest = 0, dem_finest = 0;
};

// The page loads whole, offline, and shows the map.
void ExpectCleanPage(const PageReport& report) {
  EXPECT_TRUE(report.loaded) << report.text;
  EXPECT_TRUE(report.problems.empty()) << report.text;
  // A blank or one-coloured view has a few colours; the relief has hundreds.
  EXPECT_GT(report.colours, 100) << report.text;
  EXPECT_GT(report.spread, 8) << report.text;
}

// The terrain's heights and the tileset's, whose glb lie in the east-north-
// up frame of its root: the same meshes, to the precision of the glb's
// floats.
TEST_F(KolmwebBrowser, CesiumGivesTheMapsHeightsWithinTheFinestBound) {
  const std::vector<LonLat> points = FinestSamples(10);
  const PageReport report = Drive(dir.path(), "site", "index.html", "cesium", points, true);
  ExpectCleanPage(report);
  ASSERT_EQ(report.heights.size(), points.size()) << report.text;
  ASSERT_EQ(report.tile_heights.size(), points.size()) << report.text;
  const auto at = InMap(points);
  ASSERT_EQ(at.size(), points.size());
  // The tiles' heights are 32767 steps between a tile's lowest and highest,
  // the sea round the map (0 m) at most below it.
  const double step = *std::max_element(heights.z.begin(), heights.z.end()) / 32767;
  for (size_t i = 0; i < points.size(); ++i) {
    const double expected = heights.Between(at[i].first, at[i].second);
    const double error = std::abs(report.heights[i] - expected);
    EXPECT_LE(error, kMaxError + step + 1e-3) << "terrain at " << points[i].lon << ", " << points[i].lat;
    EXPECT_LE(std::abs(report.tile_heights[i] - expected), kMaxError + step + 0.02)
        << "tileset at " << points[i].lon << ", " << points[i].lat << ": " << report.tile_heights[i];
  }
}

TEST_F(KolmwebBrowser, MapLibreGivesTheMapsHeightsWithinTerrariumsStep) {
  const std::vector<LonLat> points = FinestSamples(10);
  const PageReport report = Drive(dir.path(), "site", "maplibre.html", "maplibre", points);
  ExpectCleanPage(report);
  ASSERT_EQ(report.heights.size(), points.size()) << report.text;
  const auto at = InMap(points);
  ASSERT_EQ(at.size(), points.size());
  // Each pixel holds the map's height at its middle to 1/256 m. MapLibre
  // draws a tile as a mesh of 128 x 128 cells, a vertex every 2 pixels,
  // each interpolated between the pixels round it; it reads the heights off
  // that mesh.
  const double pixel = 40075016.686 / std::ldexp(256.0, dem_finest) * std::cos(47.23 * M_PI / 180);
  const double spacing = pixel * std::sqrt(2.0 * 2.0 + 1.0);
  for (size_t i = 0; i < points.size(); ++i) {
    const double expected = heights.Between(at[i].first, at[i].second);
    const double interpolation = heights.InterpolationBound(at[i].first, at[i].second, spacing);
    EXPECT_LE(std::abs(report.heights[i] - expected), 1.0 / 256 + interpolation)
        << "at " << points[i].lon << ", " << points[i].lat << ": " << report.heights[i] << " for " << expected;
  }
}

// 3d-tiles-validator's report (its exit code is 0 whatever it found), and
// each tile's geometricError the bound of its level: the finest level's
// the given one, twice that each level up.
TEST_F(KolmwebBrowser, TilesetPassesThe3dTilesValidator) {
  const std::string report = ClientOutput(
      dir.path(), "node " + kModules + "/3d-tiles-validator/build/main --tilesetFile site/tiles/tileset.json "
                  "--reportFile report.json >/dev/null 2>&1; node -e '"
                  "const r = require(\"./report.json\"); console.log(r.numErrors, r.numWarnings)'");
  EXPECT_EQ(report, "0 0\n") << ReadFileBytes(dir / "report.json").substr(0, 2000);
  const std::string errors = ClientOutput(
      dir.path(), "node -e '"
                  "const walk = (t) => { if (t.content) console.log(t.content.uri.split(\"/\")[0], t.geometricError);"
                  "  (t.children || []).forEach(walk); };"
                  "walk(require(\"./site/tiles/tileset.json\").root)' | sort -u");
  std::istringstream lines(errors);
  int level;
  double error;
  int count = 0;
  while (lines >> level >> error) {
    EXPECT_DOUBLE_EQ(error, std::ldexp(kMaxError, finest - level)) << "level " << level;
    ++count;
  }
  EXPECT_GE(count, 2) << errors;
}

// Neighbours on every level of the tileset share their sides' vertices to
// the bit: no crack, no T-junction.
TEST_F(KolmwebBrowser, TilesetNeighboursShareTheirSides) {
  const std::string report =
      Capture("node " + kTestsDir + "/browser/tileset_edges.mjs '" + (dir / "site/tiles/tileset.json") + "' 2>&1");
  std::smatch counts;
  ASSERT_TRUE(std::regex_search(report, counts, std::regex("^pairs (\\d+) differ (\\d+)\n"))) << report;
  EXPECT_GE(std::stoi(counts[1]), 6) << report;
  EXPECT_EQ(counts[2], "0") << report;
}

// The driver's own checks see what they are for: a request off the machine,
// one for a file the folder does not have, and an error on the console.
TEST_F(KolmwebBrowser, DriverSeesRequestsOffTheMachineAndFailures) {
  WriteFileBytes(dir / "faulty.html",
                 "<!DOCTYPE html><html><head><link rel=\"icon\" href=\"data:,\"></head><body>"
                 "<img src=\"https://tile.example.org/0/0/0.png\"><img src=\"missing.png\">"
                 "<script>console.error(\"broken\"); window.world = { ready: true };</script></body></html>");
  const PageReport report = Drive(dir.path(), ".", "faulty.html", "plain", {});
  const auto has = [&](const std::string& start) {
    return std::any_of(report.problems.begin(), report.problems.end(),
                       [&](const std::string& line) { return line.starts_with(start); });
  };
  EXPECT_TRUE(has("outside https://tile.example.org/0/0/0.png")) << report.text;
  EXPECT_TRUE(has("failed http://127.0.0.1:")) << report.text;
  EXPECT_TRUE(has("console broken")) << report.text;
}

// --viewer-libs naming a folder without the libraries ends before anything
// is written.
TEST_F(KolmwebBrowser, ViewerLibsWithoutTheLibrariesWritesNothing) {
  const RunResult run = RunTool("kolmweb", {"--viewer-libs", dir.path(), "world.tif", "other"}, dir.path());
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.console + run.errors,
            "--viewer-libs names no folder with cesium/Build/Cesium (npm install cesium)!\r\n");
  EXPECT_FALSE(PathExists(dir / "other"));
}

}  // namespace
