// kolmweb as users run it: maps of kolmworld made into web folders in a
// scratch folder, every terrain tile decoded here (a decoder of the test's
// own) and by HERE's decoder, held to its level's bound at every sample of
// the level and to its neighbours' sides, and the Terrarium tiles decoded
// through libpng to the map's heights.
#include <gdal/cpl_error.h>
#include <gdal/gdal.h>
#include <gdal/ogr_srs_api.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "tests/scratch.h"
#include "tests/tool_runner.h"

namespace {

const std::string kTestsDir = KOLM_TESTS_DIR;

// ---- The test's own reading of the outputs ----

uint32_t Little32(const std::string& b, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) | static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}
uint16_t Little16(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}
float LittleFloat(const std::string& b, size_t at) {
  const uint32_t bits = Little32(b, at);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// A quantized-mesh-1.0 tile as its format describes it.
struct Mesh {
  float lowest = 0, highest = 0;
  std::vector<int> u, v, h;
  std::vector<uint32_t> triangles;
  std::vector<uint32_t> sides[4];  // west, south, east, north
  std::string normals;
  std::string metadata;
  bool whole = false;  // every byte read, nothing left over

  double Height(size_t i) const { return lowest + h[i] * (static_cast<double>(highest) - lowest) / 32767; }
};

Mesh DecodeMesh(const std::string& b) {
  Mesh mesh;
  size_t at = 24;
  if (b.size() < 92) return mesh;
  mesh.lowest = LittleFloat(b, at);
  mesh.highest = LittleFloat(b, at + 4);
  at = 88;
  const uint32_t count = Little32(b, at);
  at += 4;
  if (b.size() < at + size_t{count} * 6 + 4) return mesh;
  for (std::vector<int>* values : {&mesh.u, &mesh.v, &mesh.h}) {
    int value = 0;
    for (uint32_t i = 0; i < count; ++i, at += 2) {
      const uint16_t zig = Little16(b, at);
      value += (zig >> 1) ^ -(zig & 1);
      values->push_back(value);
    }
  }
  const bool wide = count > 65536;
  const size_t index_bytes = wide ? 4 : 2;
  if (at % index_bytes != 0) at += index_bytes - at % index_bytes;
  const uint32_t triangle_count = Little32(b, at);
  at += 4;
  if (b.size() < at + size_t{triangle_count} * 3 * index_bytes) return mesh;
  uint32_t highest = 0;
  for (uint32_t i = 0; i < triangle_count * 3; ++i, at += index_bytes) {
    const uint32_t code = wide ? Little32(b, at) : Little16(b, at);
    const uint32_t index = highest - code;
    mesh.triangles.push_back(index);
    if (code == 0) ++highest;
  }
  for (std::vector<uint32_t>& side : mesh.sides) {
    if (b.size() < at + 4) return mesh;
    const uint32_t n = Little32(b, at);
    at += 4;
    if (b.size() < at + size_t{n} * index_bytes) return mesh;
    for (uint32_t i = 0; i < n; ++i, at += index_bytes) side.push_back(wide ? Little32(b, at) : Little16(b, at));
  }
  while (at < b.size()) {
    if (b.size() < at + 5) return mesh;
    const int id = static_cast<uint8_t>(b[at]);
    const uint32_t length = Little32(b, at + 1);
    at += 5;
    if (b.size() < at + length) return mesh;
    if (id == 1) mesh.normals = b.substr(at, length);
    if (id == 4) mesh.metadata = b.substr(at + 4, Little32(b, at));
    at += length;
  }
  mesh.whole = true;
  return mesh;
}

std::string Gunzip(const std::string& bytes) {
  z_stream stream{};
  inflateInit2(&stream, 15 + 16);
  std::string out;
  char buffer[65536];
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  int result = Z_OK;
  while (result == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    result = inflate(&stream, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - stream.avail_out);
  }
  inflateEnd(&stream);
  return result == Z_STREAM_END ? out : std::string();
}

struct TileKey {
  int level;
  uint32_t x, y;
  auto operator<=>(const TileKey&) const = default;
};

std::map<TileKey, Mesh> TerrainTiles(const std::map<std::string, std::string>& files, bool gzipped = false) {
  std::map<TileKey, Mesh> tiles;
  for (const auto& [name, bytes] : files) {
    TileKey key;
    if (std::sscanf(name.c_str(), "terrain/%d/%u/%u.terrain", &key.level, &key.x, &key.y) == 3)
      tiles[key] = DecodeMesh(gzipped ? Gunzip(bytes) : bytes);
  }
  return tiles;
}

// The numbers of a layer.json array of numbers.
std::vector<double> JsonNumbers(const std::string& json, const std::string& key) {
  std::vector<double> numbers;
  size_t at = json.find("\"" + key + "\": [");
  if (at == std::string::npos) return numbers;
  at = json.find('[', at) + 1;
  const size_t end = json.find(']', at);
  while (at < end) {
    char* next;
    numbers.push_back(std::strtod(json.c_str() + at, &next));
    at = static_cast<size_t>(next - json.c_str());
    while (at < end && (json[at] == ',' || json[at] == ' ')) ++at;
  }
  return numbers;
}

// ---- The map and where its heights are ----

// A map read through GDAL in metres, and the transformation of longitudes
// and latitudes into its CRS.
struct Ground {
  int width = 0, height = 0;
  std::vector<double> metres;
  double transform[6] = {};
  OGRCoordinateTransformationH to_map = nullptr;

  Ground(const std::string& file, const std::string& crs) {
    GDALAllRegister();
    CPLSetErrorHandler(CPLQuietErrorHandler);
    GDALDatasetH dataset = GDALOpen(file.c_str(), GA_ReadOnly);
    if (dataset == nullptr) return;
    width = GDALGetRasterXSize(dataset);
    height = GDALGetRasterYSize(dataset);
    GDALGetGeoTransform(dataset, transform);
    GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
    metres.resize(size_t(width) * height);
    if (GDALRasterIO(band, GF_Read, 0, 0, width, height, metres.data(), width, height, GDT_Float64, 0, 0) != CE_None)
      metres.clear();
    int has_scale = 0, has_offset = 0;
    const double scale = GDALGetRasterScale(band, &has_scale), offset = GDALGetRasterOffset(band, &has_offset);
    for (double& m : metres) m = m * scale + offset;
    OGRSpatialReferenceH globe = OSRNewSpatialReference(nullptr), map = OSRNewSpatialReference(nullptr);
    OSRSetFromUserInput(globe, "EPSG:4326");
    OSRSetFromUserInput(map, crs.c_str());
    OSRSetAxisMappingStrategy(globe, OAMS_TRADITIONAL_GIS_ORDER);
    OSRSetAxisMappingStrategy(map, OAMS_TRADITIONAL_GIS_ORDER);
    to_map = OCTNewCoordinateTransformation(globe, map);
    OSRDestroySpatialReference(globe);
    OSRDestroySpatialReference(map);
    GDALClose(dataset);
  }
  ~Ground() {
    if (to_map != nullptr) OCTDestroyCoordinateTransformation(to_map);
  }

  // The heights at the points as the manual says: bilinear between the
  // samples (each at its pixel's middle), 0 m off the map.
  std::vector<double> At(std::vector<double> lon, std::vector<double> lat) const {
    std::vector<double> z(lon.size(), 0.0), heights(lon.size(), 0.0);
    std::vector<int> ok(lon.size(), 0);
    OCTTransformEx(to_map, static_cast<int>(lon.size()), lon.data(), lat.data(), z.data(), ok.data());
    for (size_t i = 0; i < lon.size(); ++i) {
      if (!ok[i]) continue;
      const double column = (lon[i] - transform[0]) / transform[1] - 0.5;
      const double row = (lat[i] - transform[3]) / transform[5] - 0.5;
      if (column < 0 || row < 0 || column > width - 1 || row > height - 1) continue;
      const int c = std::min(static_cast<int>(column), width - 2), r = std::min(static_cast<int>(row), height - 2);
      const double fx = column - c, fy = row - r;
      auto m = [&](int x, int y) { return metres[size_t(y) * width + x]; };
      heights[i] = (m(c, r) * (1 - fx) + m(c + 1, r) * fx) * (1 - fy) + (m(c, r + 1) * (1 - fx) + m(c + 1, r + 1) * fx) * fy;
    }
    return heights;
  }
};

// The manual's grid: 217 cells a tile, level 0 two tiles of 180 degrees.
constexpr int kCells = 217;

void GridLonLat(const TileKey& tile, std::vector<double>& lon, std::vector<double>& lat) {
  const double spacing = 180.0 / (std::ldexp(1.0, tile.level) * kCells);
  for (int row = 0; row <= kCells; ++row)
    for (int column = 0; column <= kCells; ++column) {
      lon.push_back(-180 + (double(tile.x) * kCells + column) * spacing);
      lat.push_back(-90 + (double(tile.y) * kCells + kCells - row) * spacing);
    }
}

// The largest distance between the mesh and the heights at every sample of
// the grid (row 0 north), each found in a triangle that holds it; a sample
// in no triangle is infinitely far.
double LargestError(const Mesh& mesh, const std::vector<double>& heights) {
  const int side = kCells + 1;
  std::vector<double> error(size_t(side) * side, HUGE_VAL);
  for (size_t t = 0; t + 2 < mesh.triangles.size(); t += 3) {
    const uint32_t a = mesh.triangles[t], b = mesh.triangles[t + 1], c = mesh.triangles[t + 2];
    const double ax = mesh.u[a] / 151.0, ay = mesh.v[a] / 151.0, bx = mesh.u[b] / 151.0, by = mesh.v[b] / 151.0,
                 cx = mesh.u[c] / 151.0, cy = mesh.v[c] / 151.0;
    const double area = (bx - ax) * (cy - ay) - (cx - ax) * (by - ay);
    if (area <= 0) continue;  // clockwise or flat: holds nothing
    const int x0 = static_cast<int>(std::floor(std::min({ax, bx, cx}))), x1 = static_cast<int>(std::ceil(std::max({ax, bx, cx})));
    const int y0 = static_cast<int>(std::floor(std::min({ay, by, cy}))), y1 = static_cast<int>(std::ceil(std::max({ay, by, cy})));
    for (int y = std::max(0, y0); y <= std::min(kCells, y1); ++y)
      for (int x = std::max(0, x0); x <= std::min(kCells, x1); ++x) {
        const double wa = ((bx - x) * (cy - y) - (cx - x) * (by - y)) / area;
        const double wb = ((cx - x) * (ay - y) - (ax - x) * (cy - y)) / area;
        const double wc = 1 - wa - wb;
        if (wa < -1e-9 || wb < -1e-9 || wc < -1e-9) continue;
        const double z = wa * mesh.Height(a) + wb * mesh.Height(b) + wc * mesh.Height(c);
        const size_t at = size_t(kCells - y) * side + x;
        error[at] = std::min(error[at], std::abs(z - heights[at]));
      }
  }
  return *std::max_element(error.begin(), error.end());
}

// (position along the side, height, the normal's two bytes) of a tile's
// vertices on a side.
std::set<std::tuple<int, double, int, int>> SideVertices(const Mesh& mesh, int side) {
  std::set<std::tuple<int, double, int, int>> vertices;
  for (const uint32_t i : mesh.sides[side])
    vertices.insert({side % 2 == 0 ? mesh.v[i] : mesh.u[i], mesh.Height(i), static_cast<uint8_t>(mesh.normals[2 * i]),
                     static_cast<uint8_t>(mesh.normals[2 * i + 1])});
  return vertices;
}

// A point on WGS 84, earth-centred and earth-fixed.
std::array<double, 3> Earth(double lon, double lat, double height) {
  const double a = 6378137, f = 1 / 298.257223563, e2 = f * (2 - f);
  const double l = lon * M_PI / 180, p = lat * M_PI / 180;
  const double n = a / std::sqrt(1 - e2 * std::sin(p) * std::sin(p));
  return {(n + height) * std::cos(p) * std::cos(l), (n + height) * std::cos(p) * std::sin(l),
          (n * (1 - e2) + height) * std::sin(p)};
}

// The largest distance, over the triangles, between the surface at a
// triangle's middle (its height there on the globe) and the flat face a
// viewer draws between its corners.
double LargestSag(const Mesh& mesh, const TileKey& tile) {
  const double spacing = 180.0 / (std::ldexp(1.0, tile.level) * kCells);
  auto lon = [&](double u) { return -180 + (double(tile.x) * kCells + u / 151) * spacing; };
  auto lat = [&](double v) { return -90 + (double(tile.y) * kCells + v / 151) * spacing; };
  double largest = 0;
  for (size_t t = 0; t + 2 < mesh.triangles.size(); t += 3) {
    std::array<double, 3> corner[3];
    double u = 0, v = 0, h = 0;
    for (int k = 0; k < 3; ++k) {
      const uint32_t i = mesh.triangles[t + k];
      corner[k] = Earth(lon(mesh.u[i]), lat(mesh.v[i]), mesh.Height(i));
      u += mesh.u[i] / 3.0;
      v += mesh.v[i] / 3.0;
      h += mesh.Height(i) / 3;
    }
    const std::array<double, 3> middle = Earth(lon(u), lat(v), h);
    std::array<double, 3> e1, e2, normal;
    for (int k = 0; k < 3; ++k) {
      e1[k] = corner[1][k] - corner[0][k];
      e2[k] = corner[2][k] - corner[0][k];
    }
    normal = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    const double length = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
    const double sides = std::sqrt((e1[0] * e1[0] + e1[1] * e1[1] + e1[2] * e1[2]) * (e2[0] * e2[0] + e2[1] * e2[1] + e2[2] * e2[2]));
    // Two corners at a pole: a line, no face.
    if (length <= 1e-9 * sides) continue;
    double distance = 0;
    for (int k = 0; k < 3; ++k) distance += (middle[k] - corner[0][k]) * normal[k] / length;
    largest = std::max(largest, std::abs(distance));
  }
  return largest;
}

// A vertex's normal, octahedron decoded.
std::array<double, 3> Normal(const Mesh& mesh, uint32_t i) {
  double x = static_cast<uint8_t>(mesh.normals[2 * i]) / 255.0 * 2 - 1;
  double y = static_cast<uint8_t>(mesh.normals[2 * i + 1]) / 255.0 * 2 - 1;
  const double z = 1 - std::abs(x) - std::abs(y);
  if (z < 0) {
    const double fx = (1 - std::abs(y)) * (x >= 0 ? 1 : -1), fy = (1 - std::abs(x)) * (y >= 0 ? 1 : -1);
    x = fx;
    y = fy;
  }
  const double length = std::sqrt(x * x + y * y + z * z);
  return {x / length, y / length, z / length};
}

// The normals the manual gives: of the level's surface from its samples
// east and west, north and south of each vertex, on the globe.
std::vector<std::array<double, 3>> ExpectedNormals(const Mesh& mesh, const TileKey& tile, const Ground& ground) {
  const double spacing = 180.0 / (std::ldexp(1.0, tile.level) * kCells);
  std::vector<double> lon, lat;
  // Each point from its whole index, as the grid's samples are.
  for (uint32_t i = 0; i < mesh.u.size(); ++i)
    for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {0, 0}}) {
      lon.push_back(-180 + double(int64_t{tile.x} * kCells + mesh.u[i] / 151 + dx) * spacing);
      lat.push_back(-90 + double(int64_t{tile.y} * kCells + mesh.v[i] / 151 + dy) * spacing);
    }
  const std::vector<double> heights = ground.At(lon, lat);
  std::vector<std::array<double, 3>> normals;
  const double metres = spacing * M_PI / 180 * 6378137;
  for (size_t i = 0; i < mesh.u.size(); ++i) {
    const double* h = heights.data() + 5 * i;
    const double phi = lat[5 * i + 4] * M_PI / 180, lambda = lon[5 * i + 4] * M_PI / 180;
    const double east = -(h[0] - h[1]) / (2 * metres * std::cos(phi)), north = -(h[2] - h[3]) / (2 * metres);
    const double length = std::sqrt(east * east + north * north + 1);
    const double e = east / length, n = north / length, u = 1 / length;
    normals.push_back({-std::sin(lambda) * e - std::sin(phi) * std::cos(lambda) * n + std::cos(phi) * std::cos(lambda) * u,
                       std::cos(lambda) * e - std::sin(phi) * std::sin(lambda) * n + std::cos(phi) * std::sin(lambda) * u,
                       std::cos(phi) * n + std::sin(phi) * u});
  }
  return normals;
}

class Kolmweb : public testing::Test {
 protected:
  RunResult Run(const std::vector<std::string>& args) { return RunTool("kolmweb", args, dir.path()); }
  RunResult World(const std::vector<std::string>& args) { return RunTool("kolmworld", args, dir.path()); }
  ScratchDir dir;
};

// A map in UTM and one in the local grid placed by --place: every tile of
// every level decodes whole and keeps to its level's bound at every sample
// of its grid (the heights as decoded, their step included), the finest
// bound being --max-error and each level up twice the one below; every
// tile's side lists are the vertices on its sides, and the two tiles beside
// a side give it the same vertices with the same heights.
TEST_F(Kolmweb, EveryLevelKeepsItsBoundAndNeighboursShareTheirSides) {
  struct Case {
    std::vector<std::string> world;  // kolmworld's options of the map
    std::vector<std::string> web;    // kolmweb's
    std::string crs;                 // the map's, as the manual places it
  };
  const Case cases[] = {
      {{"--srs", "EPSG:32632", "--origin", "500000,5200000", "--cell-size", "30"},
       {"--max-error", "2"},
       "EPSG:32632"},
      {{"--cell-size", "20"},
       {"--place", "11.25,47.5", "--max-error", "0.5"},
       "+proj=tmerc +lat_0=47.5 +lon_0=11.25 +k=1 +x_0=0 +y_0=0 +datum=WGS84 +units=m +no_defs"},
      // Far from its projection's middle, where a cell's shape on the
      // globe changes most from one to the next.
      {{"--srs", "EPSG:3413", "--origin", "-1500000,-1200000", "--cell-size", "30"},
       {"--max-error", "1"},
       "EPSG:3413"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> world = {"--size", "97x81", "--seed", "5", "--depth", "32f"};
    world.insert(world.end(), c.world.begin(), c.world.end());
    world.push_back("map.tif");
    ASSERT_EQ(World(world).exit_code, 0);
    std::vector<std::string> web = c.web;
    web.insert(web.end(), {"map.tif", "site"});
    const RunResult run = Run(web);
    ASSERT_EQ(run.exit_code, 0) << run.console << run.errors;
    const std::map<std::string, std::string> files = FolderFiles(dir / "site");
    const std::map<TileKey, Mesh> tiles = TerrainTiles(files);
    const std::vector<double> bounds = JsonNumbers(files.at("terrain/layer.json"), "max_error");
    const double asked = std::stod(c.web[c.web.size() - 1]);
    ASSERT_GE(bounds.size(), 10u);
    const Ground ground(dir / "map.tif", c.crs);
    ASSERT_FALSE(ground.metres.empty());
    size_t checked = 0;
    for (const auto& [key, mesh] : tiles) {
      const std::string name = std::to_string(key.level) + "/" + std::to_string(key.x) + "/" + std::to_string(key.y);
      ASSERT_TRUE(mesh.whole) << name;
      ASSERT_LT(size_t(key.level), bounds.size());
      EXPECT_EQ(bounds[size_t(key.level)], std::ldexp(asked, int(bounds.size()) - 1 - key.level)) << name;
      std::vector<double> lon, lat;
      GridLonLat(key, lon, lat);
      const double error = LargestError(mesh, ground.At(lon, lat));
      // A float's rounding of the heights beside the bound.
      EXPECT_LE(error, bounds[size_t(key.level)] + 1e-3) << name;
      // Nor do the flat faces between the vertices sag farther below the
      // globe's curve.
      EXPECT_LE(LargestSag(mesh, key), bounds[size_t(key.level)]) << name;
      ++checked;
      for (int side = 0; side < 4; ++side) {
        std::set<uint32_t> on_side;
        for (uint32_t i = 0; i < mesh.u.size(); ++i)
          if ((side == 0 && mesh.u[i] == 0) || (side == 1 && mesh.v[i] == 0) || (side == 2 && mesh.u[i] == 32767) ||
              (side == 3 && mesh.v[i] == 32767))
            on_side.insert(i);
        EXPECT_EQ(std::set<uint32_t>(mesh.sides[side].begin(), mesh.sides[side].end()), on_side) << name;
      }
      // Each normal that of the level's samples round its vertex, within
      // the two bytes' step (about a degree).
      ASSERT_EQ(mesh.normals.size(), mesh.u.size() * 2) << name;
      const std::vector<std::array<double, 3>> normals = ExpectedNormals(mesh, key, ground);
      for (uint32_t i = 0; i < mesh.u.size(); ++i) {
        const std::array<double, 3> n = Normal(mesh, i);
        ASSERT_GT(n[0] * normals[i][0] + n[1] * normals[i][1] + n[2] * normals[i][2], 0.999) << name << " vertex " << i;
      }
      // East and north neighbours on the level.
      if (const auto east = tiles.find({key.level, key.x + 1, key.y}); east != tiles.end()) {
        EXPECT_EQ(SideVertices(mesh, 2), SideVertices(east->second, 0)) << name << " and its east";
      }
      if (const auto north = tiles.find({key.level, key.x, key.y + 1}); north != tiles.end()) {
        EXPECT_EQ(SideVertices(mesh, 3), SideVertices(north->second, 1)) << name << " and its north";
      }
    }
    EXPECT_GT(checked, bounds.size()) << "tiles";
    std::filesystem::remove_all(dir / "site");
    unlink((dir / "map.tif").c_str());
  }
}

// HERE's decoder takes every tile whole, and counts what the test's own
// decoder counts; layer.json lists each level's tiles that are there.
TEST_F(Kolmweb, HeresDecoderDecodesEveryTile) {
  ASSERT_TRUE(Installed(kTestsDir + "/node_modules/@here/quantized-mesh-decoder/package.json"));
  ASSERT_EQ(World({"--size", "129x129", "--seed", "3", "map.tif"}).exit_code, 0);
  ASSERT_EQ(Run({"--place", "-70.5,-33.2", "map.tif", "site"}).exit_code, 0);
  const std::map<std::string, std::string> files = FolderFiles(dir / "site");
  std::string expected;
  for (const auto& [name, bytes] : files) {
    if (!name.ends_with(".terrain")) continue;
    const Mesh mesh = DecodeMesh(bytes);
    expected += name.substr(8) + " vertices " + std::to_string(mesh.u.size()) + " triangles " +
                std::to_string(mesh.triangles.size() / 3) + " sides " + std::to_string(mesh.sides[0].size()) + " " +
                std::to_string(mesh.sides[1].size()) + " " + std::to_string(mesh.sides[2].size()) + " " +
                std::to_string(mesh.sides[3].size()) + " normals " + std::to_string(mesh.normals.size()) +
                " available " + (mesh.metadata.empty() ? "-" : "10") + "\n";
  }
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(Capture("node '" + kTestsDir + "/quantized_mesh_decode.js' '" + (dir / "site/terrain") + "' 2>&1"),
            expected);
  const std::string layer = files.at("terrain/layer.json");
  for (const char* entry : {"\"tilejson\": \"2.1.0\"", "\"format\": \"quantized-mesh-1.0\"", "\"scheme\": \"tms\"",
                            "\"projection\": \"EPSG:4326\"", "{version}", "\"octvertexnormals\"", "\"metadata\""})
    EXPECT_NE(layer.find(entry), std::string::npos) << entry;
  // Each level's range in "available" holds exactly the level's files.
  const size_t available = layer.find("\"available\"");
  ASSERT_NE(available, std::string::npos);
  std::set<TileKey> listed, there;
  int level = 0;
  for (size_t at = layer.find("[{", available); at != std::string::npos; at = layer.find("[{", at + 1), ++level) {
    uint32_t x0, y0, x1, y1;
    ASSERT_EQ(std::sscanf(layer.c_str() + at, "[{\"startX\":%u,\"startY\":%u,\"endX\":%u,\"endY\":%u}", &x0, &y0, &x1, &y1), 4);
    for (uint32_t x = x0; x <= x1; ++x)
      for (uint32_t y = y0; y <= y1; ++y) listed.insert({level, x, y});
  }
  for (const auto& [key, mesh] : TerrainTiles(files)) there.insert(key);
  EXPECT_EQ(listed, there);
}

// The Terrarium tiles, decoded by libpng, give the map's heights at their
// pixels' middles within Terrarium's 1/256 m; the finest zoom's pixels are
// at most a square root of two farther apart than the map's samples.
TEST_F(Kolmweb, TerrariumTilesAreTheMapsHeights) {
  ASSERT_EQ(World({"--size", "65x65", "--seed", "8", "--depth", "32f", "--srs", "EPSG:32633", "--origin",
                   "400000,6000000", "map.tif"})
                .exit_code,
            0);
  ASSERT_EQ(Run({"map.tif", "site"}).exit_code, 0);
  const Ground ground(dir / "map.tif", "EPSG:32633");
  const std::map<std::string, std::string> files = FolderFiles(dir / "site");
  const std::string json = files.at("dem/tiles.json");
  EXPECT_NE(json.find("\"encoding\": \"terrarium\""), std::string::npos);
  const std::vector<double> zooms = JsonNumbers(json, "center");
  ASSERT_EQ(zooms.size(), 3u);
  const int finest = static_cast<int>(zooms[2]);
  size_t tiles = 0, on_map = 0;
  for (const auto& [name, bytes] : files) {
    int zoom;
    uint32_t x, y;
    if (std::sscanf(name.c_str(), "dem/%d/%u/%u.png", &zoom, &x, &y) != 3) continue;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) << name;
    image.format = PNG_FORMAT_RGB;
    ASSERT_EQ(image.width, 256u);
    ASSERT_EQ(image.height, 256u);
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) << name;
    std::vector<double> lon, lat;
    const double across = 256 * std::ldexp(1.0, zoom);
    for (int row = 0; row < 256; ++row)
      for (int column = 0; column < 256; ++column) {
        lon.push_back((x * 256 + column + 0.5) / across * 360 - 180);
        lat.push_back(std::atan(std::sinh(M_PI * (1 - 2 * (y * 256 + row + 0.5) / across))) * 180 / M_PI);
      }
    const std::vector<double> heights = ground.At(lon, lat);
    for (size_t i = 0; i < heights.size(); ++i) {
      const double decoded = rgb[3 * i] * 256.0 + rgb[3 * i + 1] + rgb[3 * i + 2] / 256.0 - 32768;
      ASSERT_LE(std::abs(decoded - heights[i]), 1.0 / 512 + 1e-6) << name << " pixel " << i;
      on_map += zoom == finest && heights[i] != 0;
    }
    ++tiles;
  }
  EXPECT_GT(tiles, size_t(finest));
  // The finest zoom's pixels on the map of 640 m a side, at most 14.1 m apart.
  EXPECT_GE(on_map, 45u * 45u);
}

// The same bytes for one thread and for fifteen; and --gzip's tiles are
// those tiles gzip compressed.
TEST_F(Kolmweb, TheSameBytesOnAnyThreadsAndGzipped) {
  ASSERT_EQ(World({"--size", "161x97", "--seed", "12", "map.r16"}).exit_code, 0);
  ASSERT_EQ(Run({"--threads", "1", "--size", "161x97", "map.r16", "one"}).exit_code, 0);
  ASSERT_EQ(Run({"--threads", "15", "--size", "161x97", "map.r16", "fifteen"}).exit_code, 0);
  const std::map<std::string, std::string> one = FolderFiles(dir / "one");
  EXPECT_GT(one.size(), 30u);
  EXPECT_TRUE(one == FolderFiles(dir / "fifteen"));
  ASSERT_EQ(Run({"--gzip", "--threads", "3", "--size", "161x97", "map.r16", "gzipped"}).exit_code, 0);
  const std::map<std::string, std::string> gzipped = FolderFiles(dir / "gzipped");
  ASSERT_EQ(gzipped.size(), one.size());
  for (const auto& [name, bytes] : gzipped) {
    if (!name.ends_with(".terrain")) {
      EXPECT_TRUE(bytes == one.at(name)) << name;
      continue;
    }
    EXPECT_EQ(bytes.substr(0, 2), "\x1f\x8b") << name;
    EXPECT_TRUE(Gunzip(bytes) == one.at(name)) << name;
  }
}

// A pyramid made from kolmworld's mosaic, read a band at a time, is the one
// made from the whole map.
TEST_F(Kolmweb, AMosaicMakesThePyramidOfTheWholeMap) {
  ASSERT_EQ(World({"--tile-size", "64", "--tiles", "0..2,0..1", "--seed", "21", "world"}).exit_code, 0);
  ASSERT_EQ(World({"--size", "193x129", "--seed", "21", "whole.tif"}).exit_code, 0);
  const RunResult mosaic = Run({"--place", "6,45", "world/mosaic.vrt", "from_mosaic"});
  ASSERT_EQ(mosaic.exit_code, 0) << mosaic.console;
  ASSERT_EQ(Run({"--place", "6,45", "whole.tif", "from_whole"}).exit_code, 0);
  const std::map<std::string, std::string> files = FolderFiles(dir / "from_whole");
  EXPECT_GT(files.size(), 30u);
  EXPECT_TRUE(files == FolderFiles(dir / "from_mosaic"));
}

// --max-triangles: no tile has more, and the levels that needed more were
// made within a bound twice as large (or more) that they keep.
TEST_F(Kolmweb, MaxTrianglesBoundsEveryTile) {
  ASSERT_EQ(World({"--size", "129x129", "--seed", "2", "--depth", "32f", "--srs", "EPSG:32631", "--origin",
                   "300000,5000000", "map.tif"})
                .exit_code,
            0);
  ASSERT_EQ(Run({"--max-error", "0.25", "map.tif", "free"}).exit_code, 0);
  ASSERT_EQ(Run({"--max-error", "0.25", "--max-triangles", "300", "map.tif", "bounded"}).exit_code, 0);
  size_t most_free = 0;
  for (const auto& [key, mesh] : TerrainTiles(FolderFiles(dir / "free")))
    most_free = std::max(most_free, mesh.triangles.size() / 3);
  EXPECT_GT(most_free, 300u);
  const std::map<std::string, std::string> files = FolderFiles(dir / "bounded");
  const std::vector<double> bounds = JsonNumbers(files.at("terrain/layer.json"), "max_error");
  const Ground ground(dir / "map.tif", "EPSG:32631");
  bool raised = false;
  for (const auto& [key, mesh] : TerrainTiles(files)) {
    EXPECT_LE(mesh.triangles.size() / 3, 300u);
    const double level_bound = bounds[size_t(key.level)];
    raised |= level_bound > std::ldexp(0.25, int(bounds.size()) - 1 - key.level);
    std::vector<double> lon, lat;
    GridLonLat(key, lon, lat);
    EXPECT_LE(LargestError(mesh, ground.At(lon, lat)), level_bound + 1e-3);
  }
  EXPECT_TRUE(raised);
}

// The family's faults: what the run says and leaves.
TEST_F(Kolmweb, FaultsLeaveTheOldFolder) {
  ASSERT_EQ(World({"--size", "65x65", "map.tif"}).exit_code, 0);
  // OUTDIR a file.
  WriteFileBytes(dir / "file", "keep");
  RunResult run = Run({"map.tif", "file"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.console, "Error opening output file!\r\n");
  EXPECT_EQ(ReadFileBytes(dir / "file"), "keep");
  // OUTDIR in a folder that cannot be written.
  mkdir((dir / "locked").c_str(), 0555);
  if (geteuid() != 0) {
    run = Run({"map.tif", "locked/site"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.console, "Error opening output file!\r\n");
  }
  // A damaged input: nothing is made.
  const std::string tif = ReadFileBytes(dir / "map.tif");
  WriteFileBytes(dir / "cut.tif", tif.substr(0, tif.size() / 2));
  run = Run({"cut.tif", "site"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.console, "Error reading input file!\r\n");
  EXPECT_FALSE(PathExists(dir / "site"));
  run = Run({"missing.tif", "site"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.console, "Error opening input file!\r\n");
  // A folder of other files is never replaced, nor ".", "..", "/".
  mkdir((dir / "site").c_str(), 0777);
  WriteFileBytes(dir / "site/old", "old");
  run = RunTool("kolmweb", {"map.tif", "site"}, dir.path(), Keys("y"));
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.console, "OUTDIR is a folder that kolmweb did not write!\r\n");
  EXPECT_EQ(FilesIn(dir / "site"), std::set<std::string>{"old"});
  for (const char* name : {".", "..", "/", "site/.", "site/.."}) {
    run = RunTool("kolmweb", {"map.tif", name}, dir.path(), Keys("y"));
    EXPECT_EQ(run.exit_code, 1) << name;
    EXPECT_EQ(run.console, "Error opening output file!\r\n") << name;
  }
  EXPECT_EQ(FilesIn(dir / "site"), std::set<std::string>{"old"});
  // An earlier run's folder is replaced only after a yes, whole.
  mkdir((dir / "site/terrain").c_str(), 0777);
  WriteFileBytes(dir / "site/terrain/layer.json", "{}");
  run = RunTool("kolmweb", {"map.tif", "site"}, dir.path(), Keys("n"));
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(ReadFileBytes(dir / "site/old"), "old");
  run = RunTool("kolmweb", {"map.tif", "site"}, dir.path(), Keys("y"));
  EXPECT_EQ(run.exit_code, 0) << run.console;
  EXPECT_FALSE(PathExists(dir / "site/old"));
  EXPECT_NE(ReadFileBytes(dir / "site/terrain/layer.json"), "{}");
  // Nothing of the run is left beside OUTDIR.
  EXPECT_EQ(FilesIn(dir.path()), (std::set<std::string>{"cut.tif", "file", "locked", "map.tif", "site"}));
}

// Two runs writing the same OUTDIR at once: each ends 0, and OUTDIR is one
// run's folder whole, nothing of the other's mixed in or left beside it.
TEST_F(Kolmweb, ASecondWriterLeavesOneWholeFolder) {
  ASSERT_EQ(World({"--size", "97x97", "--seed", "1", "a.tif"}).exit_code, 0);
  ASSERT_EQ(World({"--size", "97x97", "--seed", "2", "b.tif"}).exit_code, 0);
  ASSERT_EQ(Run({"a.tif", "alone_a"}).exit_code, 0);
  ASSERT_EQ(Run({"b.tif", "alone_b"}).exit_code, 0);
  RunResult first, second;
  std::thread other([&] { first = RunTool("kolmweb", {"a.tif", "site"}, dir.path(), Keys("y\n")); });
  second = RunTool("kolmweb", {"b.tif", "site"}, dir.path(), Keys("y\n"));
  other.join();
  EXPECT_EQ(first.exit_code, 0) << first.console;
  EXPECT_EQ(second.exit_code, 0) << second.console;
  const std::map<std::string, std::string> site = FolderFiles(dir / "site");
  EXPECT_TRUE(site == FolderFiles(dir / "alone_a") || site == FolderFiles(dir / "alone_b"));
  EXPECT_EQ(FilesIn(dir.path()), (std::set<std::string>{"a.tif", "b.tif", "alone_a", "alone_b", "site"}));
}

// The options' values that are refused, each with its message, nothing made.
TEST_F(Kolmweb, RefusedValues) {
  ASSERT_EQ(World({"--size", "33x33", "--srs", "EPSG:32632", "--origin", "500000,5000000", "utm.tif"}).exit_code, 0);
  ASSERT_EQ(World({"--size", "33x33", "local.tif"}).exit_code, 0);
  const std::tuple<std::vector<std::string>, std::string> cases[] = {
      {{"--max-error", "0", "utm.tif", "site"}, "[max_error] parameter error!"},
      {{"--max-error", "x", "utm.tif", "site"}, "[max_error] parameter error!"},
      {{"--max-triangles", "1", "utm.tif", "site"}, "[max_triangles] parameter error!"},
      {{"--place", "181,0", "utm.tif", "site"}, "[place] parameter error!"},
      {{"--place", "0,86", "utm.tif", "site"}, "[place] parameter error!"},
      {{"--threads", "0", "utm.tif", "site"}, "[threads] parameter error!"},
      {{"--place", "5,5", "utm.tif", "site"}, "--place is for a map without a CRS!"},
      {{"utm.tif", "site", "more"}, "Only INFILE and OUTDIR, not more!"},
      {{"--place", "179.999,0", "local.tif", "site"},
       "INFILE's map does not lie within the globe's longitudes and latitudes!"},
  };
  for (const auto& [args, message] : cases) {
    const RunResult run = Run(args);
    EXPECT_EQ(run.exit_code, 1) << message;
    EXPECT_EQ(run.console, message + "\r\n");
    EXPECT_FALSE(PathExists(dir / "site")) << message;
  }
  const RunResult help = Run({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_EQ(help.console.substr(0, 13), "Kolm Web v1.0");
}

}  // namespace

namespace {

// Ctrl-C while the tiles are made: "^C", 255, the old folder as it was and
// nothing of the run beside it.
TEST_F(Kolmweb, CtrlCLeavesTheOldFolder) {
  ASSERT_EQ(World({"--size", "1025x1025", "map.tif"}).exit_code, 0);
  ASSERT_EQ(World({"--size", "33x33", "small.tif"}).exit_code, 0);
  ASSERT_EQ(Run({"small.tif", "site"}).exit_code, 0);
  const std::map<std::string, std::string> old = FolderFiles(dir / "site");
  PtyRun run("kolmweb", {"--threads", "1", "map.tif", "site"}, dir.path());
  ASSERT_TRUE(run.WaitFor("[y/n] ")) << run.output();
  ASSERT_TRUE(run.WaitForKeyRead());
  run.Type("y");
  ASSERT_TRUE(run.WaitFor("tiles")) << run.output();
  run.Signal(SIGINT);
  EXPECT_EQ(run.Wait(), 255) << run.output();
  EXPECT_NE(run.output().find("^C"), std::string::npos) << run.output();
  EXPECT_EQ(run.output().find("Terrain:"), std::string::npos) << run.output();
  EXPECT_TRUE(FolderFiles(dir / "site") == old);
  EXPECT_EQ(FilesIn(dir.path()), (std::set<std::string>{"map.tif", "small.tif", "site"}));
}

// A write that fails part way (the file-size limit, as a full disk): one
// line, 1, the old folder as it was and nothing of the run beside it.
TEST_F(Kolmweb, AFailedWriteLeavesTheOldFolder) {
  ASSERT_EQ(World({"--size", "129x129", "map.tif"}).exit_code, 0);
  ASSERT_EQ(Run({"--place", "5,5", "map.tif", "site"}).exit_code, 0);
  const std::map<std::string, std::string> old = FolderFiles(dir / "site");
  const RunResult run = RunTool("kolmweb", {"map.tif", "site"}, dir.path(), Keys("y", 4096));
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.console.find("Error writing output file!\r\n"), std::string::npos) << run.console;
  EXPECT_TRUE(FolderFiles(dir / "site") == old);
  EXPECT_EQ(FilesIn(dir.path()), (std::set<std::string>{"map.tif", "site"}));
}

}  // namespace

namespace {

#ifdef KOLM_SANITIZED
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// What a shell may start the tool with: a closed standard descriptor, an
// address space too small for the threads asked for, no processes to
// spare. The same folder as a clean run, and the report where it can go.
TEST_F(Kolmweb, ClosedDescriptorsAndLimitsMakeTheSameFolder) {
  ASSERT_EQ(World({"--size", "97x65", "--seed", "4", "map.tif"}).exit_code, 0);
  ASSERT_EQ(Run({"map.tif", "clean"}).exit_code, 0);
  const std::map<std::string, std::string> clean = FolderFiles(dir / "clean");
  struct Case {
    const char* name;
    std::vector<std::string> options;
    RunOptions run;
  };
  auto with = [](auto change) {
    RunOptions options;
    change(options);
    return options;
  };
  std::vector<Case> cases = {
      {"stdin closed", {}, with([](RunOptions& o) { o.closed = {STDIN_FILENO}; })},
      {"stdout closed", {}, with([](RunOptions& o) { o.closed = {STDOUT_FILENO}; })},
      {"stderr closed", {}, with([](RunOptions& o) { o.closed = {STDERR_FILENO}; })},
  };
  if (!kSanitized) {
    cases.push_back({"a memory limit", {"--threads", "1024"}, with([](RunOptions& o) { o.memory_limit = 400L << 20; })});
    cases.push_back({"a process limit", {"--threads", "30"}, with([](RunOptions& o) { o.process_limit = 1; })});
  }
  for (const Case& c : cases) {
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"map.tif", "site"});
    const RunResult run = RunTool("kolmweb", args, dir.path(), c.run);
    EXPECT_EQ(run.exit_code, 0) << c.name << ": " << run.console;
    EXPECT_EQ(run.errors, "") << c.name;
    EXPECT_TRUE(FolderFiles(dir / "site") == clean) << c.name;
    std::filesystem::remove_all(dir / "site");
  }
}

}  // namespace
