#include "web/placement.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "maps/gdal_api.h"
#include "maps/map_units.h"

namespace {

OGRSpatialReferenceH NewSrs(const GdalApi& gdal, const char* definition) {
  OGRSpatialReferenceH srs = gdal.NewSpatialReference(nullptr);
  if (srs == nullptr) return nullptr;
  if (gdal.SetFromUserInput(srs, definition) != OGRERR_NONE) {
    gdal.DestroySpatialReference(srs);
    return nullptr;
  }
  // x the longitude, y the latitude, whatever the CRS's own axis order.
  gdal.SetAxisMappingStrategy(srs, OAMS_TRADITIONAL_GIS_ORDER);
  return srs;
}

// A transformation between the map's CRS and longitudes and latitudes on
// WGS 84, either way; null when GDAL cannot make it.
OGRCoordinateTransformationH NewTransform(const GdalApi& gdal, const std::string& crs, bool to_globe) {
  OGRSpatialReferenceH map_srs = NewSrs(gdal, crs.c_str());
  OGRSpatialReferenceH globe = NewSrs(gdal, "EPSG:4326");
  OGRCoordinateTransformationH transform = nullptr;
  if (map_srs != nullptr && globe != nullptr)
    transform = to_globe ? gdal.NewCoordinateTransformation(map_srs, globe)
                         : gdal.NewCoordinateTransformation(globe, map_srs);
  if (map_srs != nullptr) gdal.DestroySpatialReference(map_srs);
  if (globe != nullptr) gdal.DestroySpatialReference(globe);
  return transform;
}

}  // namespace

std::string_view PlaceEndMessage(PlaceEnd end) {
  switch (end) {
    case PlaceEnd::kPlaced:
      return "";
    case PlaceEnd::kNoGdal:
      return "GDAL cannot be loaded!";
    case PlaceEnd::kRefused:
      return "INFILE's CRS cannot be placed on the globe!";
    case PlaceEnd::kOffTheGlobe:
      return "INFILE's map does not lie within the globe's longitudes and latitudes!";
  }
  return "";
}

bool InLocalGrid(const MapUnits& units) {
  // The local grid as a GeoTIFF or a mosaic gives it back: an engineering
  // CRS, in WKT 1 or 2.
  const std::string_view srs = units.srs;
  return srs.empty() || srs.starts_with("LOCAL_CS[") || srs.starts_with("ENGCRS[") ||
         srs.starts_with("ENGINEERINGCRS[");
}

std::string LocalGridCrs(const MapUnits& units, LonLat place) {
  return "+proj=tmerc +lat_0=" + ShortestReal(place.lat) + " +lon_0=" + ShortestReal(place.lon) +
         " +k=1 +x_0=" + ShortestReal(units.origin_x) + " +y_0=" + ShortestReal(units.origin_y) +
         " +datum=WGS84 +units=m +no_defs";
}

PlaceEnd PlaceMap(int width, int height, const MapUnits& units, LonLat place, Placement& placement) {
  const GdalApi* const gdal = Gdal();
  if (gdal == nullptr) return PlaceEnd::kNoGdal;
  // GDAL's messages are noted, never shown.
  WatchGdalErrors();
  placement.crs = InLocalGrid(units) ? LocalGridCrs(units, place) : units.srs;
  placement.width = width;
  placement.height = height;
  placement.units = units;
  OGRCoordinateTransformationH transform = NewTransform(*gdal, placement.crs, true);
  if (transform == nullptr) return PlaceEnd::kRefused;
  // The outline, a point every few samples and every corner, and the centre.
  std::vector<double> x, y, z;
  auto add = [&](int64_t column, int64_t row) {
    const SamplePlace at = PlaceOfSample(units, column, row);
    x.push_back(at.x);
    y.push_back(at.y);
    z.push_back(0);
  };
  const int steps = 256;
  for (int i = 0; i <= steps; ++i) {
    const int64_t column = int64_t{width - 1} * i / steps, row = int64_t{height - 1} * i / steps;
    add(column, 0);
    add(column, height - 1);
    add(0, row);
    add(width - 1, row);
  }
  add((width - 1) / 2, (height - 1) / 2);
  std::vector<int> done(x.size());
  const bool transformed =
      gdal->TransformEx(transform, static_cast<int>(x.size()), x.data(), y.data(), z.data(), done.data()) != 0;
  gdal->DestroyCoordinateTransformation(transform);
  if (!transformed || std::find(done.begin(), done.end(), 0) != done.end()) return PlaceEnd::kRefused;
  GeoBounds& bounds = placement.bounds;
  bounds = {x[0], y[0], x[0], y[0]};
  for (size_t i = 0; i < x.size(); ++i) {
    if (!std::isfinite(x[i]) || !std::isfinite(y[i])) return PlaceEnd::kRefused;
    bounds.west = std::min(bounds.west, x[i]);
    bounds.east = std::max(bounds.east, x[i]);
    bounds.south = std::min(bounds.south, y[i]);
    bounds.north = std::max(bounds.north, y[i]);
  }
  placement.centre = {x.back(), y.back()};
  if (bounds.west < -180 || bounds.east > 180 || bounds.south < -85 || bounds.north > 85 ||
      bounds.east - bounds.west > 180)
    return PlaceEnd::kOffTheGlobe;
  return PlaceEnd::kPlaced;
}

bool OpenProbe(const Placement& placement, MapProbe& probe) {
  const GdalApi* const gdal = Gdal();
  if (gdal == nullptr) return false;
  probe.transform = NewTransform(*gdal, placement.crs, false);
  const GeoBounds& b = placement.bounds;
  const double margin_x = (b.east - b.west) / 8 + 1e-9, margin_y = (b.north - b.south) / 8 + 1e-9;
  probe.near = {b.west - margin_x, b.south - margin_y, b.east + margin_x, b.north + margin_y};
  return probe.transform != nullptr;
}

void CloseProbe(MapProbe& probe) {
  if (probe.transform != nullptr) Gdal()->DestroyCoordinateTransformation(probe.transform);
  probe.transform = nullptr;
}

void HeightsAt(MapProbe& probe, const Map& map, const double* lon, const double* lat, size_t count,
               double* heights) {
  // Only the points near the map are taken to its CRS: far ones may lie
  // beyond what its projection reaches.
  probe.taken.clear();
  probe.x.clear();
  probe.y.clear();
  const GeoBounds& near = probe.near;
  for (size_t i = 0; i < count; ++i) {
    heights[i] = 0;
    if (lon[i] < near.west || lon[i] > near.east || lat[i] < near.south || lat[i] > near.north) continue;
    probe.taken.push_back(i);
    probe.x.push_back(lon[i]);
    probe.y.push_back(lat[i]);
  }
  const size_t taken = probe.taken.size();
  if (taken == 0) return;
  probe.z.assign(taken, 0.0);
  probe.inside.assign(taken, 0);
  Gdal()->TransformEx(probe.transform, static_cast<int>(taken), probe.x.data(), probe.y.data(), probe.z.data(),
                      probe.inside.data());
  const MapUnits& units = map.units;
  const double row_spacing = RowSpacing(units);
  const double last_column = map.width - 1, last_row = map.height - 1;
  auto metres = [&](int64_t column, int64_t row) {
    const double value = MetresAt(map, static_cast<size_t>(row * map.width + column));
    return std::isnan(value) ? 0.0 : value;
  };
  for (size_t k = 0; k < taken; ++k) {
    if (probe.inside[k] == 0) continue;
    const double column = (probe.x[k] - units.origin_x) / units.cell_size;
    const double row = (units.origin_y - probe.y[k]) / row_spacing;
    if (!(column >= 0 && column <= last_column && row >= 0 && row <= last_row)) continue;
    // The cell's north-west sample; a point on the east or south edge takes
    // the cell before it.
    const int64_t c = std::min<int64_t>(static_cast<int64_t>(column), map.width > 1 ? map.width - 2 : 0);
    const int64_t r = std::min<int64_t>(static_cast<int64_t>(row), map.height > 1 ? map.height - 2 : 0);
    const double fx = column - static_cast<double>(c), fy = row - static_cast<double>(r);
    const int64_t c1 = std::min<int64_t>(c + 1, map.width - 1), r1 = std::min<int64_t>(r + 1, map.height - 1);
    const double north = metres(c, r) + (metres(c1, r) - metres(c, r)) * fx;
    const double south = metres(c, r1) + (metres(c1, r1) - metres(c, r1)) * fx;
    heights[probe.taken[k]] = north + (south - north) * fy;
  }
}

void OnMapAt(const MapProbe& probe, const Map& map, size_t count, std::vector<uint8_t>& on_map) {
  on_map.assign(count, 0);
  const MapUnits& units = map.units;
  const double row_spacing = RowSpacing(units);
  for (size_t k = 0; k < probe.taken.size(); ++k) {
    if (probe.inside[k] == 0) continue;
    const double column = (probe.x[k] - units.origin_x) / units.cell_size;
    const double row = (units.origin_y - probe.y[k]) / row_spacing;
    on_map[probe.taken[k]] = column >= 0 && column <= map.width - 1 && row >= 0 && row <= map.height - 1;
  }
}
