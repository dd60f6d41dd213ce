/*
 * Turns a finished tile mesh into the bytes of a terrain tile, and a plan into the layer.json that
 * goes with its tiles. QuantizedMeshBytes first places every vertex in earth-centred space, from
 * which come the centre, the bounding radius and the horizon point. It then appends the header,
 * the vertices, the triangles, the sides and the extensions to one string, in an order that
 * readers depend on, since nothing in the bytes says where the earlier parts begin. The positions
 * it quantizes for the vertices also decide which of them lie on a side. Both the tile metadata
 * and layer.json describe the tiles written as inclusive ranges taken from the plan's levels.
 */
#include "web/quantized_mesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "kit/bytes.h"
#include "maps/map_units.h"

namespace {

// The semi-axes of WGS 84 in metres. Dividing by them turns the ellipsoid into a unit sphere,
// where the horizon is plain trigonometry.
constexpr double kEarthRadius = 6378137;
constexpr double kPolarRadius = 6356752.3142451793;

// The low half goes first, so that the eight bytes together are little-endian. memcpy takes the
// bits without breaking the aliasing rules.
void AppendDouble(std::string& out, double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  AppendLittle32(out, static_cast<uint32_t>(bits));
  AppendLittle32(out, static_cast<uint32_t>(bits >> 32));
}

void AppendFloat(std::string& out, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  AppendLittle32(out, bits);
}

// Folds the sign into the lowest bit so that small differences of either sign stay small: 0, -1,
// 1, -2 become 0, 1, 2, 3. Differences within 32767 either way fit in the 16 bits, as 32767 gives
// 65534 and -32767 gives 65533.
uint16_t ZigZag(int value) { return static_cast<uint16_t>((value << 1) ^ (value >> 31)); }

// Each value is written as its difference from the one before, the first from 0: 5, 3, 10 gives 5,
// -2, 7 and so 10, 3, 14 after ZigZag. Each call starts again from 0, so u, v and h need a call
// each.
void AppendDeltas(std::string& out, const std::vector<int>& values) {
  int before = 0;
  for (const int value : values) {
    AppendLittle16(out, ZigZag(value - before));
    before = value;
  }
}

// The horizon occlusion point in the ellipsoid's scaled space: the point
// along the direction of centre from which every point is seen just at the
// horizon or nearer.
EarthPoint HorizonPoint(const std::vector<EarthPoint>& points, EarthPoint centre) {
  auto scaled = [](EarthPoint p) { return EarthPoint{p.x / kEarthRadius, p.y / kEarthRadius, p.z / kPolarRadius}; };
  EarthPoint direction = scaled(centre);
  const double length = std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
  direction = {direction.x / length, direction.y / length, direction.z / length};
  double most = 0;
  bool bounded = true;
  for (const EarthPoint& point : points) {
    const EarthPoint p = scaled(point);
    // A point below the ellipsoid counts as lying on it; otherwise the root of squared - 1 below
    // would be taken of a negative number. The unit vector still needs the point's true length,
    // hence size beside magnitude.
    const double squared = std::max(1.0, p.x * p.x + p.y * p.y + p.z * p.z);
    const double magnitude = std::sqrt(squared);
    const double size = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
    const EarthPoint unit{p.x / size, p.y / size, p.z / size};
    const double cos_alpha = unit.x * direction.x + unit.y * direction.y + unit.z * direction.z;
    const EarthPoint cross{unit.y * direction.z - unit.z * direction.y, unit.z * direction.x - unit.x * direction.z,
                           unit.x * direction.y - unit.y * direction.x};
    const double sin_alpha = std::sqrt(cross.x * cross.x + cross.y * cross.y + cross.z * cross.z);
    const double cos_beta = 1 / magnitude;
    const double sin_beta = std::sqrt(squared - 1) * cos_beta;
    // This is the cosine of alpha + beta: alpha is the angle between the point and the direction,
    // beta the angle from the point to its own horizon. The point is seen from 1 / cosine along
    // the direction: on the surface (beta 0) at 60 degrees away, that is 1 / 0.5 = 2 radii.
    const double denominator = cos_alpha * cos_beta - sin_alpha * sin_beta;
    // At a sum of 90 degrees or more no finite distance along the direction will do, and the
    // division would give a huge or negative result.
    if (denominator <= 1e-12) {
      bounded = false;
      break;
    }
    most = std::max(most, 1 / denominator);
  }
  // A tile that reaches past the horizon of every point along its middle
  // (a quarter of the globe and more) is put far out, where little hides it.
  if (!bounded) most = 1000;
  return {direction.x * most, direction.y * most, direction.z * most};
}

// Both ends are inclusive, so a single tile has equal start and end.
std::string RangeJson(const TileRange& range) {
  return "{\"startX\":" + std::to_string(range.x0) + ",\"startY\":" + std::to_string(range.y0) +
         ",\"endX\":" + std::to_string(range.x1) + ",\"endY\":" + std::to_string(range.y1) + "}";
}

}  // namespace

// Dividing by the sum of the absolute parts puts the vector on an octahedron, whose upper half
// fills a diamond in the square of a and b. The lower half is folded out into the corners:
// straight up gives 128, 128 and straight down 255, 255.
void OctEncode(double x, double y, double z, uint8_t& u, uint8_t& v) {
  const double sum = std::abs(x) + std::abs(y) + std::abs(z);
  double a = x / sum, b = y / sum;
  if (z < 0) {
    // Both folds need the a and b from before, so neither is assigned until both are worked out.
    // Zero counts as positive, since a sign of 0 would lose the fold.
    const double fa = (1 - std::abs(b)) * (a >= 0 ? 1 : -1);
    const double fb = (1 - std::abs(a)) * (b >= 0 ? 1 : -1);
    a = fa;
    b = fb;
  }
  auto byte = [](double value) {
    return static_cast<uint8_t>(std::lround((std::clamp(value, -1.0, 1.0) * 0.5 + 0.5) * 255));
  };
  u = byte(a);
  v = byte(b);
}

std::string TerrainTileName(TileId tile) {
  return std::to_string(tile.level) + "/" + std::to_string(tile.x) + "/" + std::to_string(tile.y) + ".terrain";
}

std::string TileAvailability(const TerrainPlan& plan, TileId tile) {
  std::string json = "{\"available\":[";
  for (int below = 1; below <= kMetadataLevels; ++below) {
    if (below > 1) json += ',';
    json += '[';
    // Each level below gets its own array, empty when the plan has no such level or writes nothing
    // under the tile, because the place in the list is what tells the level.
    const int level = tile.level + below;
    if (level < static_cast<int>(plan.levels.size())) {
      const TileRange& written = plan.levels[static_cast<size_t>(level)].tiles;
      // Every level down doubles the tiles each way: two levels below x = 3 lie x = 12 to 15.
      const TileRange under{tile.x << below, tile.y << below, ((tile.x + 1) << below) - 1, ((tile.y + 1) << below) - 1};
      const TileRange both{std::max(written.x0, under.x0), std::max(written.y0, under.y0),
                           std::min(written.x1, under.x1), std::min(written.y1, under.y1)};
      if (both.x0 <= both.x1 && both.y0 <= both.y1) json += RangeJson(both);
    }
    json += ']';
  }
  return json + "]}";
}

std::string QuantizedMeshBytes(const TileMesh& mesh, const TerrainPlan& plan) {
  const size_t count = mesh.columns.size();
  const double step = plan.height_step;
  const double lowest = mesh.lowest;
  // The header's top is not the mesh's own highest point but a fixed span above its lowest, which
  // makes one unit of h exactly one step of the plan. With a step of 0.01 m the span is 327.67 m.
  const double highest = lowest + kMostPosition * step;
  std::vector<EarthPoint> points(count);
  EarthPoint low{HUGE_VAL, HUGE_VAL, HUGE_VAL}, high{-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  for (size_t i = 0; i < count; ++i) {
    points[i] = EarthPointOf(VertexLonLat(mesh, i), mesh.heights[i]);
    low = {std::min(low.x, points[i].x), std::min(low.y, points[i].y), std::min(low.z, points[i].z)};
    high = {std::max(high.x, points[i].x), std::max(high.y, points[i].y), std::max(high.z, points[i].z)};
  }
  // The middle of the box round the vertices serves as the sphere's centre, with the radius
  // reaching the farthest vertex. It need not be the smallest such sphere.
  const EarthPoint centre{(low.x + high.x) / 2, (low.y + high.y) / 2, (low.z + high.z) / 2};
  double radius = 0;
  for (const EarthPoint& p : points)
    radius = std::max(radius, std::sqrt((p.x - centre.x) * (p.x - centre.x) + (p.y - centre.y) * (p.y - centre.y) +
                                        (p.z - centre.z) * (p.z - centre.z)));
  const EarthPoint horizon = HorizonPoint(points, centre);

  std::string out;
  // A vertex takes 8 bytes, 6 for u, v and h and 2 for its normal, and an index 2. The 128 covers
  // the 88-byte header and some of the counts; the string grows if more is needed.
  out.reserve(128 + count * 8 + mesh.triangles.size() * 2);
  for (const double value : {centre.x, centre.y, centre.z}) AppendDouble(out, value);
  AppendFloat(out, static_cast<float>(lowest));
  AppendFloat(out, static_cast<float>(highest));
  // The centre is written a second time, now as that of the bounding sphere.
  for (const double value : {centre.x, centre.y, centre.z, radius}) AppendDouble(out, value);
  for (const double value : {horizon.x, horizon.y, horizon.z}) AppendDouble(out, value);

  AppendLittle32(out, static_cast<uint32_t>(count));
  std::vector<int> u(count), v(count), h(count);
  for (size_t i = 0; i < count; ++i) {
    u[i] = mesh.columns[i] * kPositionStep;
    // Rows count from the north but v from the south, so row 0 gets the greatest v.
    v[i] = (kTileCells - mesh.rows[i]) * kPositionStep;
    // The heights lie whole steps apart, so rounding only removes floating-point error. A vertex
    // more than kMostPosition steps above the lowest is written at the top of the span.
    h[i] = std::clamp(static_cast<int>(std::lround((mesh.heights[i] - lowest) / step)), 0, kMostPosition);
  }
  AppendDeltas(out, u);
  AppendDeltas(out, v);
  AppendDeltas(out, h);
  // Fewer than 65537 vertices: 16-bit indices, already 2-byte aligned.
  AppendLittle32(out, static_cast<uint32_t>(mesh.triangles.size() / 3));
  // Each index is written as its distance below the next unused one, 0 marking a vertex used for
  // the first time: 0, 1, 2, 2, 1, 3 becomes 0, 0, 0, 1, 2, 0. This needs vertices numbered in the
  // order the triangles first use them, as MakeTileMesh does.
  uint32_t highest_index = 0;
  for (const uint32_t index : mesh.triangles) {
    AppendLittle16(out, static_cast<uint16_t>(highest_index - index));
    if (index == highest_index) ++highest_index;
  }
  // The sides: west, south, east, north, each from its south or west end.
  std::vector<uint32_t> side;
  // Writes a count and then plain indices, sorted along the side. A corner vertex passes two of
  // the tests and so is listed on both its sides.
  auto append_side = [&](auto on_side, auto along) {
    side.clear();
    for (uint32_t i = 0; i < count; ++i)
      if (on_side(i)) side.push_back(i);
    std::sort(side.begin(), side.end(), [&](uint32_t a, uint32_t b) { return along(a) < along(b); });
    AppendLittle32(out, static_cast<uint32_t>(side.size()));
    for (const uint32_t i : side) AppendLittle16(out, static_cast<uint16_t>(i));
  };
  auto by_u = [&](uint32_t i) { return u[i]; };
  auto by_v = [&](uint32_t i) { return v[i]; };
  append_side([&](uint32_t i) { return u[i] == 0; }, by_v);
  append_side([&](uint32_t i) { return v[i] == 0; }, by_u);
  append_side([&](uint32_t i) { return u[i] == kMostPosition; }, by_v);
  append_side([&](uint32_t i) { return v[i] == kMostPosition; }, by_u);

  // Extension 1, the normals: its id, its length in bytes, then two bytes a vertex in the order of
  // the vertices above.
  out += '\x01';
  AppendLittle32(out, static_cast<uint32_t>(count * 2));
  for (size_t i = 0; i < count; ++i) {
    uint8_t a, b;
    OctEncode(mesh.normals[i * 3], mesh.normals[i * 3 + 1], mesh.normals[i * 3 + 2], a, b);
    out += static_cast<char>(a);
    out += static_cast<char>(b);
  }
  if (mesh.tile.level % kMetadataLevels == 0) {
    const std::string json = TileAvailability(plan, mesh.tile);
    out += '\x04';
    // Extension 4, the metadata. Its length covers the JSON and the 4-byte length that stands
    // before it, hence the + 4.
    AppendLittle32(out, static_cast<uint32_t>(json.size() + 4));
    AppendLittle32(out, static_cast<uint32_t>(json.size()));
    out += json;
  }
  return out;
}

std::string LayerJson(const TerrainPlan& plan, const Placement& placement) {
  const GeoBounds& b = placement.bounds;
  std::string json = "{\n  \"tilejson\": \"2.1.0\",\n  \"name\": \"kolm\",\n  \"version\": \"1.0.0\",\n";
  json += "  \"format\": \"quantized-mesh-1.0\",\n  \"scheme\": \"tms\",\n";
  // The braces are literal: whoever reads layer.json fills them in for each tile.
  json += "  \"tiles\": [\"{z}/{x}/{y}.terrain?v={version}\"],\n";
  json += "  \"projection\": \"EPSG:4326\",\n  \"bounds\": [-180, -90, 180, 90],\n";
  json += "  \"map_bounds\": [" + ShortestReal(b.west) + ", " + ShortestReal(b.south) + ", " + ShortestReal(b.east) +
          ", " + ShortestReal(b.north) + "],\n";
  // The vertical bound in metres each level's tiles were made within.
  json += "  \"max_error\": [";
  for (size_t i = 0; i < plan.levels.size(); ++i) json += (i > 0 ? ", " : "") + ShortestReal(plan.levels[i].max_error);
  json += "],\n";
  // The plan must have at least one level, as the unsigned subtraction would wrap round at none.
  json += "  \"minzoom\": 0,\n  \"maxzoom\": " + std::to_string(plan.levels.size() - 1) + ",\n";
  json += "  \"extensions\": [\"octvertexnormals\", \"metadata\"],\n";
  json += "  \"metadataAvailability\": " + std::to_string(kMetadataLevels) + ",\n";
  json += "  \"available\": [\n";
  // One array for each level from 0 up, each holding a single range. The last takes no comma,
  // which JSON would not allow.
  for (size_t i = 0; i < plan.levels.size(); ++i)
    json += "    [" + RangeJson(plan.levels[i].tiles) + "]" + (i + 1 < plan.levels.size() ? ",\n" : "\n");
  return json + "  ]\n}\n";
}
