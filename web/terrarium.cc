/*
 * Turns the map's heights into PNG tiles on the Web Mercator grid and describes them in TileJSON.
 * PlanDem picks the zooms and the tiles of each; TerrariumTile then samples the map at the pixel
 * middles of one tile, packs each height into three bytes and encodes the picture. DemWork holds
 * only buffers that are refilled for each tile, so one can serve many tiles in turn but not two at
 * once.
 */
#include "web/terrarium.h"

#include <algorithm>
#include <cmath>

#include "maps/map_units.h"
#include "viewer/png_file.h"

namespace {

constexpr double kEarthRadius = 6378137;

// Web Mercator's y of a latitude, and back, over 0..1 from the north.
double MercatorY(double lat) {
  // The equator gives 0.5 and about 85.05 degrees north gives 0. Latitudes nearer the poles fall
  // outside 0..1, which PlanDem's clamp brings back to the outermost row.
  const double r = lat * M_PI / 180;
  return (1 - std::log(std::tan(r) + 1 / std::cos(r)) / M_PI) / 2;
}
double LatitudeOf(double y) { return std::atan(std::sinh(M_PI * (1 - 2 * y))) * 180 / M_PI; }

}  // namespace

std::vector<DemLevel> PlanDem(const Map& map, const Placement& placement) {
  const double spacing = std::min(map.units.cell_size, RowSpacing(map.units)) * M_SQRT2;
  // The length of the parallel through the map's middle, since Mercator pixels cover less ground
  // away from the equator. With samples 30 m apart the limit is 42.4 m: at the equator zoom 12 is
  // the first within it (38.2 m), at 60 degrees already zoom 11.
  const double across = 2 * M_PI * kEarthRadius * std::cos(placement.centre.lat * M_PI / 180);
  int finest = 0;
  while (finest < kMostLevels - 6 && across / (kDemTilePixels * std::ldexp(1.0, finest)) > spacing) ++finest;
  std::vector<DemLevel> levels;
  const GeoBounds& b = placement.bounds;
  for (int zoom = 0; zoom <= finest; ++zoom) {
    const double tiles = std::ldexp(1.0, zoom);
    auto index = [&](double at) { return static_cast<uint32_t>(std::clamp(std::floor(at * tiles), 0.0, tiles - 1)); };
    // North comes before south because y grows southwards here, so the north bound gives the
    // lowest row.
    levels.push_back({zoom, {index((b.west + 180) / 360), index(MercatorY(b.north)), index((b.east + 180) / 360),
                             index(MercatorY(b.south))}});
  }
  return levels;
}

LonLat PixelLonLat(int zoom, uint32_t x, uint32_t y, double column, double row) {
  const double across = kDemTilePixels * std::ldexp(1.0, zoom);
  const double east = (static_cast<double>(x) * kDemTilePixels + column + 0.5) / across;
  const double south = (static_cast<double>(y) * kDemTilePixels + row + 0.5) / across;
  return {east * 360 - 180, LatitudeOf(south)};
}

void TerrariumPixel(double metres, uint8_t* rgb) {
  // Clamped before the cast, as a value beyond 24 bits would spill out of the three bytes. 100.5 m
  // is 32868.5 * 256 = 8414336, stored as 128, 100, 128.
  const double steps = std::clamp(std::round((metres + 32768) * 256), 0.0, 16777215.0);
  const uint32_t value = static_cast<uint32_t>(steps);
  rgb[0] = static_cast<uint8_t>(value >> 16);
  rgb[1] = static_cast<uint8_t>(value >> 8);
  rgb[2] = static_cast<uint8_t>(value);
}

std::string TerrariumTile(MapProbe& probe, const Map& map, int zoom, uint32_t x, uint32_t y, DemWork& work) {
  const size_t count = size_t{kDemTilePixels} * kDemTilePixels;
  // The zoom's pixels east from the antimeridian and south from the north.
  int64_t from, to;
  work.lon.first = int64_t{x} * kDemTilePixels;
  work.lon.count = kDemTilePixels;
  LatticeSpan(work.lon.first, work.lon.count, from, to);
  work.lon.degrees.resize(static_cast<size_t>(to - from + 1));
  // Pixels are numbered across the whole zoom, with tile 0 passed to PixelLonLat, so a pixel that
  // two tiles both ask for gets the same degrees to the bit. The range is inclusive at both ends,
  // hence the + 1 in the size.
  for (int64_t east = from; east <= to; ++east)
    work.lon.degrees[static_cast<size_t>(east - from)] = PixelLonLat(zoom, 0, 0, static_cast<double>(east), 0).lon;
  work.lat.first = int64_t{y} * kDemTilePixels;
  work.lat.count = kDemTilePixels;
  LatticeSpan(work.lat.first, work.lat.count, from, to);
  work.lat.degrees.resize(static_cast<size_t>(to - from + 1));
  for (int64_t south = from; south <= to; ++south)
    work.lat.degrees[static_cast<size_t>(south - from)] = PixelLonLat(zoom, 0, 0, 0, static_cast<double>(south)).lat;
  work.heights.resize(count);
  LatticeHeights(probe, map, work.lon, work.lat, work.heights.data());
  Picture picture;
  picture.width = picture.height = kDemTilePixels;
  picture.channels = 3;
  picture.pixels.resize(count * 3);
  for (size_t i = 0; i < count; ++i) TerrariumPixel(work.heights[i], picture.pixels.data() + i * 3);
  return PngBytes(picture, PngEffort::kTile);
}

std::string DemTileName(int zoom, uint32_t x, uint32_t y) {
  return std::to_string(zoom) + "/" + std::to_string(x) + "/" + std::to_string(y) + ".png";
}

std::string DemTileJson(const std::vector<DemLevel>& levels, const Placement& placement) {
  const GeoBounds& b = placement.bounds;
  std::string json = "{\n  \"tilejson\": \"3.0.0\",\n  \"name\": \"kolm\",\n  \"version\": \"1.0.0\",\n";
  json += "  \"scheme\": \"xyz\",\n  \"tiles\": [\"{z}/{x}/{y}.png\"],\n";
  json += "  \"encoding\": \"terrarium\",\n  \"tileSize\": " + std::to_string(kDemTilePixels) + ",\n";
  // PlanDem returns at least zoom 0, so the subtraction does not wrap; an empty list must not be
  // passed in.
  json += "  \"minzoom\": 0,\n  \"maxzoom\": " + std::to_string(levels.size() - 1) + ",\n";
  json += "  \"bounds\": [" + ShortestReal(b.west) + ", " + ShortestReal(b.south) + ", " + ShortestReal(b.east) +
          ", " + ShortestReal(b.north) + "],\n";
  json += "  \"center\": [" + ShortestReal(placement.centre.lon) + ", " + ShortestReal(placement.centre.lat) + ", " +
          std::to_string(levels.size() - 1) + "]\n}\n";
  return json;
}
