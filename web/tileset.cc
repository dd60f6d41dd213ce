/*
 * Builds a 3D Tiles tileset of the terrain: a glTF binary and a relief picture for each tile, and
 * the JSON tree that links them. MakeTilesetTile runs once a tile, while the worker's buffers
 * still hold that tile, and leaves the tile's height range behind. TilesetJson runs after that,
 * since it needs the ranges of the tiles from the top level down to size the bounding volumes.
 * Vertices are stored relative to a local frame, and the root's transform puts them back on the
 * globe, so both steps must use the same frame.
 */
#include "web/tileset.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "maps/map_units.h"
#include "viewer/png_file.h"

namespace {

constexpr int kGridSide = kTileSamples + 2;

double Radians(double degrees) { return degrees * M_PI / 180; }

// A number as JSON: the shortest text that reads back as the same double.
std::string Number(double value) { return ShortestReal(value); }

void Append(std::string& bytes, const void* data, size_t size) {
  bytes.append(static_cast<const char*>(data), size);
}

// The outer remainder makes an aligned size add nothing: 6 bytes get 2 more, 8 get 0 rather than
// 4.
void PadTo4(std::string& bytes, char pad) { bytes.append((4 - bytes.size() % 4) % 4, pad); }

void AppendU32(std::string& bytes, uint32_t value) {
  const uint8_t le[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                         static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  Append(bytes, le, 4);
}

// Values in the little-endian order glTF stores them.
template <typename T>
void AppendValue(std::string& bytes, T value) {
  // The value's own bytes are copied as they lie in memory, so the build must fail on a machine
  // with another byte order.
  static_assert(std::endian::native == std::endian::little);
  Append(bytes, &value, sizeof value);
}

// Kept in degrees until RegionJson writes it, which is the one place where the angles become
// radians.
struct Region {
  double west, south, east, north;  // degrees
  double lowest, highest;           // metres
};

Region RegionOf(TileId tile, const TileHeights& heights) {
  // Row 0 is the north edge, so the south-west corner is at row kTileCells.
  const LonLat south_west = SampleLonLat(tile, 0, kTileCells), north_east = SampleLonLat(tile, kTileCells, 0);
  return {south_west.lon, south_west.lat, north_east.lon, north_east.lat, heights.lowest, heights.highest};
}

// The region must already hold a real one: widening a zeroed region would stretch it to longitude
// 0, latitude 0 and height 0.
void Widen(Region& region, const Region& other) {
  region.west = std::min(region.west, other.west);
  region.south = std::min(region.south, other.south);
  region.east = std::max(region.east, other.east);
  region.north = std::max(region.north, other.north);
  region.lowest = std::min(region.lowest, other.lowest);
  region.highest = std::max(region.highest, other.highest);
}

// 3D Tiles fixes this order: west, south, east, north in radians, then the lowest and highest
// height in metres.
std::string RegionJson(const Region& region) {
  return "{\"region\":[" + Number(Radians(region.west)) + "," + Number(Radians(region.south)) + "," +
         Number(Radians(region.east)) + "," + Number(Radians(region.north)) + "," + Number(region.lowest) + "," +
         Number(region.highest) + "]}";
}

// The tiles of the tileset, a level at a time from the top one, and the
// region of each with the heights of all the tiles below it.
struct TilesetTree {
  // Both references must outlive the tree. The first entry of heights belongs to level top, not to
  // level 0.
  const TerrainPlan& plan;
  const TilesetHeights& heights;
  size_t top;
};

// The tile's JSON object and its region; the region's heights take in the
// tiles below, so that every child's volume lies in its parent's.
std::string TileJson(const TilesetTree& tree, size_t level_index, TileId tile, Region& region) {
  const TerrainLevel& level = tree.plan.levels[level_index];
  // Starts from the tile's own heights, found by its place in the order of TileOfLevel; the
  // heights must have been stored in that order.
  region = RegionOf(tile, tree.heights[level_index - tree.top][TileIndexOnLevel(level, tile)]);
  std::string children;
  if (level_index + 1 < tree.plan.levels.size()) {
    const TileRange& below = tree.plan.levels[level_index + 1].tiles;
    // Each level halves the tiles, so tile (3, 1) has children x 6..7 and y 2..3. Those outside
    // the next level's range were not planned and are left out, so a tile may have fewer than
    // four.
    for (uint32_t x = 2 * tile.x; x <= 2 * tile.x + 1; ++x)
      for (uint32_t y = 2 * tile.y; y <= 2 * tile.y + 1; ++y) {
        if (x < below.x0 || x > below.x1 || y < below.y0 || y > below.y1) continue;
        Region child_region;
        if (!children.empty()) children += ',';
        children += TileJson(tree, level_index + 1, {tile.level + 1, x, y}, child_region);
        Widen(region, child_region);
      }
  }
  // Written only after the loop, because the region is not final until the children have widened
  // it. No refine is given here, so the tiles inherit REPLACE from the root.
  std::string json = "{\"boundingVolume\":" + RegionJson(region) + ",\"geometricError\":" +
                     Number(level.max_error) + ",\"content\":{\"uri\":\"" + TilesetTileName(tile) + "\"}";
  if (!children.empty()) json += ",\"children\":[" + children + "]";
  return json + "}";
}

// The length of a region's diagonal on the ground, metres.
double Diagonal(const Region& region) {
  // A straight line between the opposite corners at height 0, through the earth rather than along
  // its surface.
  const EarthPoint a = EarthPointOf({region.west, region.south}, 0);
  const EarthPoint b = EarthPointOf({region.east, region.north}, 0);
  return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z);
}

}  // namespace

// East, north and up are unit vectors at right angles, with up along the ellipsoid's normal and
// not away from the earth's centre. At longitude 0, latitude 0 they are (0, 1, 0), (0, 0, 1) and
// (1, 0, 0).
TilesetFrame FrameAt(LonLat place) {
  const double lon = Radians(place.lon), lat = Radians(place.lat);
  const double sin_lon = std::sin(lon), cos_lon = std::cos(lon), sin_lat = std::sin(lat), cos_lat = std::cos(lat);
  return {EarthPointOf(place, 0),
          {-sin_lon, cos_lon, 0},
          {-sin_lat * cos_lon, -sin_lat * sin_lon, cos_lat},
          {cos_lat * cos_lon, cos_lat * sin_lon, sin_lat}};
}

// The finest level whose tiles fit in a block of two by two, so the root has at most four
// children. Level 0 is planned as two tiles by one and fits, so there is a result for any plan
// from PlanTerrain.
size_t TilesetTopLevel(const TerrainPlan& plan) {
  size_t top = 0;
  for (size_t i = 0; i < plan.levels.size(); ++i) {
    const TileRange& tiles = plan.levels[i].tiles;
    if (tiles.x1 - tiles.x0 <= 1 && tiles.y1 - tiles.y0 <= 1) top = i;
  }
  return top;
}

// The inverse of TileOfLevel: with x 4..5 and y 2..4 there are 3 rows, and tile (5, 3) is 1 * 3 +
// 1 = 4. The tile must lie in the level's range, or the unsigned differences wrap.
uint64_t TileIndexOnLevel(const TerrainLevel& level, TileId tile) {
  const uint64_t rows = level.tiles.y1 - level.tiles.y0 + 1;
  return uint64_t{tile.x - level.tiles.x0} * rows + (tile.y - level.tiles.y0);
}

// Draws the relief of the tile whose samples work holds. OnMapAt is given no positions, only the
// probe and a count, so the probe must still be at this tile too.
std::string TileReliefPng(const MapProbe& probe, const Map& map, const TileWork& work, const HeightSpan& span) {
  // The grid with the ring of samples round it, so that the shade along
  // the tile's sides is that of its neighbours.
  Map ring;
  ring.width = ring.height = kGridSide;
  ring.depth = Depth::k32f;
  ring.units = work.grid.units;
  ring.samples.resize(size_t{kGridSide} * kGridSide * sizeof(float));
  float* const samples = reinterpret_cast<float*>(ring.samples.data());
  const size_t count = size_t{kGridSide} * kGridSide;
  std::vector<uint8_t> on_map;
  // Samples off the map become NaN whatever height the work holds for them, so that the drawing
  // can tell them from real ground at the same height.
  OnMapAt(probe, map, count, on_map);
  for (size_t i = 0; i < count; ++i)
    samples[i] = on_map[i] ? static_cast<float>(work.heights[i]) : std::numeric_limits<float>::quiet_NaN();
  const Picture whole = DrawMap(ring, Style::kRelief, 1, span);
  Picture picture;
  picture.width = picture.height = kTileSamples;
  picture.channels = whole.channels;
  picture.bits = whole.bits;
  const size_t pixel = size_t(whole.channels) * (whole.bits / 8);
  const size_t row_bytes = kTileSamples * pixel;
  // Cuts the ring off again: row 0 of the tile starts at pixel 1 * 220 + 1 = 221 of the larger
  // picture, past its top row and its left column.
  picture.pixels.resize(row_bytes * kTileSamples);
  for (int row = 0; row < kTileSamples; ++row)
    std::memcpy(picture.pixels.data() + row * row_bytes,
                whole.pixels.data() + ((size_t(row) + 1) * kGridSide + 1) * pixel, row_bytes);
  return PngBytes(picture, PngEffort::kTile);
}

// Writes the binary part first, because the JSON needs its offsets, its length and the range of
// the positions.
std::string TileGlb(const TileMesh& mesh, const std::string& png, const std::string& picture_uri,
                    const TilesetFrame& frame) {
  const size_t vertices = mesh.columns.size();
  std::string bin;
  // The positions: east, up and south in metres from the frame's origin.
  float low[3] = {INFINITY, INFINITY, INFINITY}, high[3] = {-INFINITY, -INFINITY, -INFINITY};
  for (size_t i = 0; i < vertices; ++i) {
    const EarthPoint p = EarthPointOf(VertexLonLat(mesh, i), mesh.heights[i]);
    // Subtracted in double before narrowing: earth-centred coordinates run to millions of metres,
    // where a float's steps are as coarse as half a metre.
    const double d[3] = {p.x - frame.origin.x, p.y - frame.origin.y, p.z - frame.origin.z};
    auto dot = [&](const double (&axis)[3]) { return d[0] * axis[0] + d[1] * axis[1] + d[2] * axis[2]; };
    // glTF has y up, and 3D Tiles turns (x, y, z) into (x, -z, y) when it loads a tile. East, up,
    // south thus arrive as east, north, up, the order of the columns of the root's transform.
    const float position[3] = {static_cast<float>(dot(frame.east)), static_cast<float>(dot(frame.up)),
                               static_cast<float>(-dot(frame.north))};
    for (int k = 0; k < 3; ++k) {
      AppendValue(bin, position[k]);
      // Taken from the narrowed floats, not the doubles, so that min and max match the stored
      // values exactly.
      low[k] = std::min(low[k], position[k]);
      high[k] = std::max(high[k], position[k]);
    }
  }
  const size_t uv_offset = bin.size();
  // Each vertex on its sample's pixel, to 1/65535.
  for (size_t i = 0; i < vertices; ++i) {
    // The half aims at the middle of a pixel: column 0 gives 150 and column 217 gives 65385. Rows
    // need no flip, as both the picture and glTF's texture coordinates run from the top down.
    AppendValue(bin, static_cast<uint16_t>(std::lround((mesh.columns[i] + 0.5) / kTileSamples * 65535)));
    AppendValue(bin, static_cast<uint16_t>(std::lround((mesh.rows[i] + 0.5) / kTileSamples * 65535)));
  }
  const size_t index_offset = bin.size();
  // The same flag picks the componentType in the JSON, which must agree with the width written
  // here.
  const bool short_indices = vertices <= 65536;
  for (const uint32_t index : mesh.triangles) {
    if (short_indices)
      AppendValue(bin, static_cast<uint16_t>(index));
    else
      AppendValue(bin, index);
  }
  // Measured before the padding, so that the view covers the indices alone: a single triangle with
  // short indices has 6 bytes and is padded to 8.
  const size_t index_bytes = bin.size() - index_offset;
  PadTo4(bin, 0);
  // The picture has an alpha channel when part of the tile is off the map.
  const bool masked = png.size() > 25 && (static_cast<uint8_t>(png[25]) & 4) != 0;

  const std::string n = std::to_string(vertices);
  std::string json =
      "{\"asset\":{\"version\":\"2.0\",\"generator\":\"kolmweb\"},"
      "\"extensionsUsed\":[\"KHR_materials_unlit\",\"KHR_mesh_quantization\"],"
      "\"extensionsRequired\":[\"KHR_mesh_quantization\"],"
      "\"scene\":0,\"scenes\":[{\"nodes\":[0]}],\"nodes\":[{\"mesh\":0}],"
      "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":0,\"TEXCOORD_0\":1},\"indices\":2,"
      "\"material\":0}]}],"
      "\"materials\":[{\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":0},\"metallicFactor\":0},";
  // A PNG's colour type is at byte 25, after the signature (8), the chunk's length and name (8),
  // the width and height (8) and the bit depth (1). Its bit of value 4 means alpha, and without
  // MASK a viewer would ignore that channel.
  if (masked) json += "\"alphaMode\":\"MASK\",";
  json +=
      "\"extensions\":{\"KHR_materials_unlit\":{}}}],"
      "\"textures\":[{\"sampler\":0,\"source\":0}],"
      "\"samplers\":[{\"magFilter\":9729,\"minFilter\":9987,\"wrapS\":33071,\"wrapT\":33071}],"
      "\"images\":[{\"uri\":\"" +
      picture_uri +
      "\"}],"
      "\"accessors\":["
      "{\"bufferView\":0,\"componentType\":5126,\"count\":" +
      n + ",\"type\":\"VEC3\",\"min\":[" + Number(low[0]) + "," + Number(low[1]) + "," + Number(low[2]) +
      "],\"max\":[" + Number(high[0]) + "," + Number(high[1]) + "," + Number(high[2]) +
      "]},"
      "{\"bufferView\":1,\"componentType\":5123,\"normalized\":true,\"count\":" +
      n +
      ",\"type\":\"VEC2\"},"
      "{\"bufferView\":2,\"componentType\":" +
      (short_indices ? "5123" : "5125") + ",\"count\":" + std::to_string(mesh.triangles.size()) +
      ",\"type\":\"SCALAR\"}],"
      "\"bufferViews\":["
      "{\"buffer\":0,\"byteOffset\":0,\"byteLength\":" +
      std::to_string(uv_offset) + ",\"target\":34962},{\"buffer\":0,\"byteOffset\":" + std::to_string(uv_offset) +
      ",\"byteLength\":" + std::to_string(index_offset - uv_offset) +
      ",\"target\":34962},{\"buffer\":0,\"byteOffset\":" + std::to_string(index_offset) +
      ",\"byteLength\":" + std::to_string(index_bytes) + ",\"target\":34963}],"
      "\"buffers\":[{\"byteLength\":" +
      std::to_string(bin.size()) + "}]}";
  // Padded before the lengths below are taken, because a chunk's length counts its padding. Spaces
  // keep the JSON text valid.
  PadTo4(json, ' ');

  std::string glb;
  // 12 bytes of file header and 8 of length and type before each of the two chunks; the total in
  // the header is the same sum.
  glb.reserve(12 + 8 + json.size() + 8 + bin.size());
  Append(glb, "glTF", 4);
  AppendU32(glb, 2);
  AppendU32(glb, static_cast<uint32_t>(12 + 8 + json.size() + 8 + bin.size()));
  AppendU32(glb, static_cast<uint32_t>(json.size()));
  Append(glb, "JSON", 4);
  glb += json;
  AppendU32(glb, static_cast<uint32_t>(bin.size()));
  // The type is four bytes with a zero at the end, so the size is given and not left to the
  // string's terminator.
  Append(glb, "BIN\0", 4);
  glb += bin;
  return glb;
}

void MakeTilesetTile(const MapProbe& probe, const Map& map, const TileWork& work, const TileMesh& mesh,
                     const HeightSpan& span, const TilesetFrame& frame, TilesetTile& tile) {
  // The picture comes first because TileGlb reads its header to decide on masking. An empty
  // picture is raised as lack of memory, before a mesh that points to it is made.
  tile.picture = TileReliefPng(probe, map, work, span);
  if (tile.picture.empty()) throw std::bad_alloc();
  // From tiles/level/x/y.glb to imagery/level/x/y.png.
  tile.glb = TileGlb(mesh, tile.picture, "../../../imagery/" + ImageryTileName(mesh.tile), frame);
  tile.heights = {mesh.lowest, mesh.highest};
}

// The heights need an entry for each level from TilesetTopLevel(plan) to the finest, each with all
// its tiles filled in.
std::string TilesetJson(const TerrainPlan& plan, const Placement& placement, const TilesetHeights& heights) {
  const TilesetTree tree{plan, heights, TilesetTopLevel(plan)};
  const TerrainLevel& top = plan.levels[tree.top];
  std::string children;
  Region region{};
  for (uint64_t i = 0; i < TileCount(top); ++i) {
    Region child;
    if (!children.empty()) children += ',';
    children += TileJson(tree, tree.top, TileOfLevel(top, i), child);
    // The first child replaces the zeroed region instead of widening it, so that the root does not
    // reach out to longitude 0, latitude 0.
    if (i == 0)
      region = child;
    else
      Widen(region, child);
  }
  // The root holds no mesh: not drawing the map at all is an error of its
  // whole size, so that the map is drawn from any distance it shows at.
  const std::string size = Number(std::ceil(Diagonal(region)));
  const TilesetFrame frame = FrameAt(placement.centre);
  // Column by column, as 3D Tiles reads a matrix: the three axes, then the origin as the
  // translation. It moves the meshes only; region volumes are already on the globe and are not
  // transformed.
  const double transform[16] = {frame.east[0],   frame.east[1],   frame.east[2],   0,
                                frame.north[0],  frame.north[1],  frame.north[2],  0,
                                frame.up[0],     frame.up[1],     frame.up[2],     0,
                                frame.origin.x,  frame.origin.y,  frame.origin.z,  1};
  std::string matrix;
  for (const double value : transform) {
    if (!matrix.empty()) matrix += ',';
    matrix += Number(value);
  }
  return "{\"asset\":{\"version\":\"1.1\"},\"geometricError\":" + size + ",\"root\":{\"transform\":[" + matrix +
         "],\"boundingVolume\":" + RegionJson(region) + ",\"geometricError\":" + size +
         ",\"refine\":\"REPLACE\",\"children\":[" + children + "]}}\n";
}

namespace {

// The two folders, level and x, together with the tiles folder itself, are what the three steps up
// in MakeTilesetTile's picture path undo; change them together.
std::string TilePath(TileId tile, const char* ending) {
  return std::to_string(tile.level) + "/" + std::to_string(tile.x) + "/" + std::to_string(tile.y) + ending;
}

}  // namespace

std::string TilesetTileName(TileId tile) { return TilePath(tile, ".glb"); }

std::string ImageryTileName(TileId tile) { return TilePath(tile, ".png"); }
