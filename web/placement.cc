/*
 * Places a map on the globe and reads its heights at longitudes and latitudes. PlaceMap settles
 * the CRS and the bounds, and OpenProbe builds from them the transformation back to the map.
 * HeightsAt takes each point near the map through GDAL, while LatticeHeights interpolates most of
 * the work away on a regular grid where that is accurate enough. Both leave their points in the
 * probe's vectors, which OnMapAt reads, so it must follow the call it asks about before the probe
 * is used again. Those vectors are working space, so a probe serves one call at a time.
 */
#include "web/placement.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "maps/gdal_api.h"
#include "maps/map_units.h"

namespace {

// The caller owns the handle returned and must destroy it; null means that GDAL refused the
// definition or made no object.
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
  // Both systems are made before either is checked, and each one that exists is released below
  // whether or not the transformation was made.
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
  // Reached only by a value that is none of the enumerators.
  return "";
}

bool InLocalGrid(const MapUnits& units) {
  // The local grid as a GeoTIFF or a mosaic gives it back: an engineering
  // CRS, in WKT 1 or 2.
  const std::string_view srs = units.srs;
  // A map without any CRS counts as local too, and so takes its position from the place the caller
  // gives.
  return srs.empty() || srs.starts_with("LOCAL_CS[") || srs.starts_with("ENGCRS[") ||
         srs.starts_with("ENGINEERINGCRS[");
}

// A transverse Mercator centred on place, whose false easting and northing are the map's origin.
// The point (origin_x, origin_y), where TakenHeights finds sample (0, 0), therefore lands on place
// itself: place is the map's first sample, not its middle.
std::string LocalGridCrs(const MapUnits& units, LonLat place) {
  return "+proj=tmerc +lat_0=" + ShortestReal(place.lat) + " +lon_0=" + ShortestReal(place.lon) +
         " +k=1 +x_0=" + ShortestReal(units.origin_x) + " +y_0=" + ShortestReal(units.origin_y) +
         " +datum=WGS84 +units=m +no_defs";
}

// The CRS, size and units are filled in before the map is known to fit, so placement is to be used
// only after kPlaced.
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
    // Multiplying before dividing, in 64 bits, makes i = 256 land exactly on the last sample. Maps
    // under 257 samples a side repeat some samples, which leaves the bounds unchanged.
    const int64_t column = int64_t{width - 1} * i / steps, row = int64_t{height - 1} * i / steps;
    add(column, 0);
    add(column, height - 1);
    add(0, row);
    add(width - 1, row);
  }
  // The centre must be added last, because placement.centre is read from the back of the vectors.
  add((width - 1) / 2, (height - 1) / 2);
  std::vector<int> done(x.size());
  const bool transformed =
      gdal->TransformEx(transform, static_cast<int>(x.size()), x.data(), y.data(), z.data(), done.data()) != 0;
  gdal->DestroyCoordinateTransformation(transform);
  // One point that fails refuses the whole map, as bounds drawn from the rest would be too small.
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
  // The width test catches a map across the 180th meridian: edges at 179 and -179 give bounds 358
  // degrees wide, though the map covers 2.
  if (bounds.west < -180 || bounds.east > 180 || bounds.south < -85 || bounds.north > 85 ||
      bounds.east - bounds.west > 180)
    return PlaceEnd::kOffTheGlobe;
  return PlaceEnd::kPlaced;
}

// Makes the transformation the other way from PlaceMap's, from degrees to the map's CRS. It
// overwrites probe.transform, so a probe already open must be closed first.
bool OpenProbe(const Placement& placement, MapProbe& probe) {
  const GdalApi* const gdal = Gdal();
  if (gdal == nullptr) return false;
  probe.transform = NewTransform(*gdal, placement.crs, false);
  const GeoBounds& b = placement.bounds;
  // An eighth of the extent is added on each side, so bounds 8 degrees wide grow by 1 degree at
  // either end. This leaves room for edges that bulge between the outline's points, and the tiny
  // constant keeps the box from being empty for a map of one sample.
  const double margin_x = (b.east - b.west) / 8 + 1e-9, margin_y = (b.north - b.south) / 8 + 1e-9;
  probe.near = {b.west - margin_x, b.south - margin_y, b.east + margin_x, b.north + margin_y};
  return probe.transform != nullptr;
}

// Setting the handle to null makes a second close do nothing.
void CloseProbe(MapProbe& probe) {
  if (probe.transform != nullptr) Gdal()->DestroyCoordinateTransformation(probe.transform);
  probe.transform = nullptr;
}

namespace {

// The lattice's blocks are kLatticeBlock points a side, their places in the
// map's CRS quadratic in each direction through nodes every kNodeStep
// points; a block's checks lie halfway between its nodes, about where a
// quadratic's error is largest.
constexpr int kLatticeBlock = 32;
constexpr int kNodeStep = kLatticeBlock / 2;
// With nodes at offsets 0, 16 and 32, the checks fall at 8 and 24.
constexpr int kCheckOffsets[2] = {kNodeStep / 2, kNodeStep + kNodeStep / 2};
// A point interpolated this near the map's outline, in cells, takes GDAL's
// place: which side it lies on is GDAL's.
constexpr double kOutlineMargin = 1e-3;

// Division in C++ rounds toward zero, which would put -1 in block 0. Here -1 and -32 over 32 both
// give -1, and -33 gives -2. d must be positive.
int64_t FloorDiv(int64_t n, int64_t d) { return n >= 0 ? n / d : -((-n + d - 1) / d); }

bool Near(const GeoBounds& near, double lon, double lat) {
  return lon >= near.west && lon <= near.east && lat >= near.south && lat <= near.north;
}

// The points probe.taken[from..] at probe.x, probe.y (degrees) taken to the
// map's CRS.
void TransformTaken(MapProbe& probe, size_t from) {
  // The coordinates are replaced in place: from index from on, x and y hold degrees before the
  // call and map coordinates after it. Earlier entries keep their coordinates and their inside
  // flags, which LatticeHeights relies on. Success is judged point by point through inside.
  const size_t count = probe.taken.size() - from;
  if (count == 0) return;
  probe.z.assign(probe.taken.size(), 0.0);
  probe.inside.resize(probe.taken.size());
  Gdal()->TransformEx(probe.transform, static_cast<int>(count), probe.x.data() + from, probe.y.data() + from,
                      probe.z.data() + from, probe.inside.data() + from);
}

// The heights of the taken points as the map's bilinear surface gives them.
void TakenHeights(const MapProbe& probe, const Map& map, double* heights) {
  // Only points on the map are written, so callers must first set heights to 0 for the rest.
  const MapUnits& units = map.units;
  const double row_spacing = RowSpacing(units);
  const double last_column = map.width - 1, last_row = map.height - 1;
  auto metres = [&](int64_t column, int64_t row) {
    const double value = MetresAt(map, static_cast<size_t>(row * map.width + column));
    // A hole in the map counts as height 0, so that one missing sample does not turn the whole
    // cell's surface into NaN.
    return std::isnan(value) ? 0.0 : value;
  };
  for (size_t k = 0; k < probe.taken.size(); ++k) {
    if (probe.inside[k] == 0) continue;
    const double column = (probe.x[k] - units.origin_x) / units.cell_size;
    const double row = (units.origin_y - probe.y[k]) / row_spacing;
    // Written as a negation so that a NaN coordinate, which fails every comparison, is skipped
    // too.
    if (!(column >= 0 && column <= last_column && row >= 0 && row <= last_row)) continue;
    // The cell's north-west sample; a point on the east or south edge takes
    // the cell before it.
    const int64_t c = std::min<int64_t>(static_cast<int64_t>(column), map.width > 1 ? map.width - 2 : 0);
    // With 5 rows, a point at row 4 takes r = 3 and fy = 1, which gives exactly the last sample. A
    // map of one row has r and r1 both 0.
    const int64_t r = std::min<int64_t>(static_cast<int64_t>(row), map.height > 1 ? map.height - 2 : 0);
    const double fx = column - static_cast<double>(c), fy = row - static_cast<double>(r);
    const int64_t c1 = std::min<int64_t>(c + 1, map.width - 1), r1 = std::min<int64_t>(r + 1, map.height - 1);
    const double north_west = metres(c, r), south_west = metres(c, r1);
    const double north = north_west + (metres(c1, r) - north_west) * fx;
    const double south = south_west + (metres(c1, r1) - south_west) * fx;
    heights[probe.taken[k]] = north + (south - north) * fy;
  }
}

// The weights of the three nodes of a block's direction at each offset
// 0 .. kLatticeBlock: quadratic Lagrange, 1 0 0 at the first node.
struct NodeWeights {
  double w[kLatticeBlock + 1][3];
};

NodeWeights NodeWeightsOf() {
  NodeWeights weights;
  for (int s = 0; s <= kLatticeBlock; ++s) {
    // t runs from 0 to 2 over the block. At offset 8, t is 0.5 and the weights are 0.375, 0.75 and
    // -0.125; at every offset they sum to 1.
    const double t = static_cast<double>(s) / kNodeStep;
    weights.w[s][0] = (t - 1) * (t - 2) / 2;
    weights.w[s][1] = t * (2 - t);
    weights.w[s][2] = t * (t - 1) / 2;
  }
  return weights;
}

}  // namespace

// Widens the points first .. first + count - 1 to whole blocks. From first = -5 and count = 40 the
// last point is 34, so from is -32 and to is 64. The end is itself a node, so an axis needs
// degrees for to - from + 1 points. Blocks start at multiples of 32 whatever first is, so
// neighbouring spans agree on where their nodes lie. count must be at least 1.
void LatticeSpan(int64_t first, int count, int64_t& from, int64_t& to) {
  from = FloorDiv(first, kLatticeBlock) * kLatticeBlock;
  to = (FloorDiv(first + count - 1, kLatticeBlock) + 1) * kLatticeBlock;
}

void HeightsAt(MapProbe& probe, const Map& map, const double* lon, const double* lat, size_t count,
               double* heights) {
  // Only the points near the map are taken to its CRS: far ones may lie
  // beyond what its projection reaches.
  probe.taken.clear();
  probe.x.clear();
  probe.y.clear();
  for (size_t i = 0; i < count; ++i) {
    // Points left out here, or found off the map later, keep this 0.
    heights[i] = 0;
    if (!Near(probe.near, lon[i], lat[i])) continue;
    probe.taken.push_back(i);
    probe.x.push_back(lon[i]);
    probe.y.push_back(lat[i]);
  }
  TransformTaken(probe, 0);
  TakenHeights(probe, map, heights);
}

// Works in three passes: GDAL places the nodes and checks, each block is tested against its
// checks, and then each point is interpolated or handed to GDAL. A block costs 9 nodes, partly
// shared with its neighbours, and 4 checks in place of 1024 points. The heights are written row by
// row, lon.count to a row.
void LatticeHeights(MapProbe& probe, const Map& map, const LatticeAxis& lon, const LatticeAxis& lat,
                    double* heights) {
  int64_t lon_from, lon_to, lat_from, lat_to;
  LatticeSpan(lon.first, lon.count, lon_from, lon_to);
  LatticeSpan(lat.first, lat.count, lat_from, lat_to);
  // A span of 96 points has 7 nodes and, at two node steps a block, 3 blocks.
  const size_t nodes_x = static_cast<size_t>((lon_to - lon_from) / kNodeStep) + 1;
  const size_t nodes_y = static_cast<size_t>((lat_to - lat_from) / kNodeStep) + 1;
  const size_t blocks_x = (nodes_x - 1) / 2, blocks_y = (nodes_y - 1) / 2;
  const size_t nodes = nodes_x * nodes_y, blocks = blocks_x * blocks_y;
  // The nodes, then four checks a block, taken to the map's CRS at once.
  probe.taken.clear();
  probe.x.clear();
  probe.y.clear();
  const size_t all = nodes + 4 * blocks;
  // NaN marks a node or check that was not placed, whether it lay far from the map or GDAL failed
  // on it.
  probe.node_x.assign(all, NAN);
  probe.node_y.assign(all, NAN);
  // In this pass exact holds slots in node_x and node_y; the last pass empties it and uses it for
  // point numbers.
  probe.exact.clear();
  for (size_t j = 0; j < nodes_y; ++j)
    for (size_t i = 0; i < nodes_x; ++i) {
      probe.exact.push_back(j * nodes_x + i);
      probe.x.push_back(lon.degrees[i * kNodeStep]);
      probe.y.push_back(lat.degrees[j * kNodeStep]);
    }
  for (size_t by = 0; by < blocks_y; ++by)
    for (size_t bx = 0; bx < blocks_x; ++bx)
      for (int k = 0; k < 4; ++k) {
        // The low bit of k picks the offset in longitude and the high bit that in latitude. The
        // block test below must number its checks the same way.
        probe.exact.push_back(nodes + 4 * (by * blocks_x + bx) + static_cast<size_t>(k));
        probe.x.push_back(lon.degrees[bx * kLatticeBlock + static_cast<size_t>(kCheckOffsets[k % 2])]);
        probe.y.push_back(lat.degrees[by * kLatticeBlock + static_cast<size_t>(kCheckOffsets[k / 2])]);
      }
  // Only those near the map.
  size_t kept = 0;
  for (size_t k = 0; k < probe.exact.size(); ++k)
    if (Near(probe.near, probe.x[k], probe.y[k])) {
      // Packing in place works because kept never passes k, so no entry is overwritten before it
      // is read.
      probe.exact[kept] = probe.exact[k];
      probe.x[kept] = probe.x[k];
      probe.y[kept] = probe.y[k];
      ++kept;
    }
  probe.exact.resize(kept);
  probe.x.resize(kept);
  probe.y.resize(kept);
  if (kept != 0) {
    probe.z.assign(kept, 0.0);
    probe.inside.assign(kept, 0);
    Gdal()->TransformEx(probe.transform, static_cast<int>(kept), probe.x.data(), probe.y.data(), probe.z.data(),
                        probe.inside.data());
    for (size_t k = 0; k < kept; ++k)
      if (probe.inside[k] != 0 && std::isfinite(probe.x[k]) && std::isfinite(probe.y[k])) {
        probe.node_x[probe.exact[k]] = probe.x[k];
        probe.node_y[probe.exact[k]] = probe.y[k];
      }
  }

  // A block is interpolated when its nodes and checks are all placed and
  // each check lies within a quarter of the tolerance: a quadratic's error
  // is largest about there, and the margin takes what is not quadratic.
  const MapUnits& units = map.units;
  const double row_spacing = RowSpacing(units);
  const NodeWeights weights = NodeWeightsOf();
  auto node = [&](size_t i, size_t j) { return j * nodes_x + i; };
  auto interpolate = [&](const std::vector<double>& values, size_t bx, size_t by, int sx, int sy) {
    const double* wx = weights.w[sx];
    const double* wy = weights.w[sy];
    double sum = 0;
    for (size_t v = 0; v < 3; ++v) {
      // The block's first node in node row v; adjoining blocks share the nodes on their common
      // edge.
      const size_t row = node(2 * bx, 2 * by + v);
      const double along = values[row] * wx[0] + values[row + 1] * wx[1] + values[row + 2] * wx[2];
      sum += along * wy[v];
    }
    return sum;
  };
  probe.block_ok.assign(blocks, 0);
  for (size_t by = 0; by < blocks_y; ++by)
    for (size_t bx = 0; bx < blocks_x; ++bx) {
      bool ok = true;
      // Testing node_x is enough, since both coordinates are stored together or not at all.
      for (size_t v = 0; v < 3 && ok; ++v)
        for (size_t u = 0; u < 3 && ok; ++u) ok = std::isfinite(probe.node_x[node(2 * bx + u, 2 * by + v)]);
      for (int k = 0; k < 4 && ok; ++k) {
        const size_t check = nodes + 4 * (by * blocks_x + bx) + static_cast<size_t>(k);
        const int sx = kCheckOffsets[k % 2], sy = kCheckOffsets[k / 2];
        const double dx = (interpolate(probe.node_x, bx, by, sx, sy) - probe.node_x[check]) / units.cell_size;
        const double dy = (interpolate(probe.node_y, bx, by, sx, sy) - probe.node_y[check]) / row_spacing;
        // The errors are measured in cells. An unplaced check makes them NaN, the comparison
        // fails, and the block goes to GDAL.
        ok = std::fabs(dx) <= kLatticeTolerance / 4 && std::fabs(dy) <= kLatticeTolerance / 4;
      }
      probe.block_ok[by * blocks_x + bx] = ok;
    }

  // The points: interpolated, or left for GDAL.
  const double last_column = map.width - 1, last_row = map.height - 1;
  auto near_outline = [&](double x, double y) {
    const double column = (x - units.origin_x) / units.cell_size, row = (units.origin_y - y) / row_spacing;
    return std::fabs(column) < kOutlineMargin || std::fabs(column - last_column) < kOutlineMargin ||
           std::fabs(row) < kOutlineMargin || std::fabs(row - last_row) < kOutlineMargin;
  };
  probe.taken.clear();
  probe.x.clear();
  probe.y.clear();
  probe.exact.clear();
  const size_t width = static_cast<size_t>(lon.count);
  for (size_t j = 0; j < static_cast<size_t>(lat.count); ++j) {
    // Counts from the start of the widened span, so it is never negative: with first = -5 and a
    // span from -32, the first point has index 27, in block 0.
    const size_t gj = static_cast<size_t>(lat.first - lat_from) + j;
    const size_t by = gj / kLatticeBlock;
    const int sy = static_cast<int>(gj % kLatticeBlock);
    for (size_t i = 0; i < width; ++i) {
      const size_t point = j * width + i;
      heights[point] = 0;
      const size_t gi = static_cast<size_t>(lon.first - lon_from) + i;
      const size_t bx = gi / kLatticeBlock;
      const int sx = static_cast<int>(gi % kLatticeBlock);
      if (probe.block_ok[by * blocks_x + bx]) {
        const double x = interpolate(probe.node_x, bx, by, sx, sy), y = interpolate(probe.node_y, bx, by, sx, sy);
        // A point too close to the outline falls through to the test below, as do all points of a
        // block that failed.
        if (!near_outline(x, y)) {
          probe.taken.push_back(point);
          probe.x.push_back(x);
          probe.y.push_back(y);
          continue;
        }
      }
      if (Near(probe.near, lon.degrees[gi], lat.degrees[gj])) probe.exact.push_back(point);
    }
  }
  // The order matters: interpolated points come first, already in the map's CRS, and the exact
  // ones follow in degrees, so that TransformTaken converts only the tail.
  const size_t interpolated = probe.taken.size();
  for (const size_t point : probe.exact) {
    // Undoes j * width + i: with a width of 100, point 205 is column 5 of row 2.
    const size_t i = point % width, j = point / width;
    probe.taken.push_back(point);
    probe.x.push_back(lon.degrees[static_cast<size_t>(lon.first - lon_from) + i]);
    probe.y.push_back(lat.degrees[static_cast<size_t>(lat.first - lat_from) + j]);
  }
  // Interpolated points never went through GDAL themselves, so their flags are set here;
  // TakenHeights would skip them otherwise.
  probe.inside.assign(interpolated, 1);
  TransformTaken(probe, interpolated);
  TakenHeights(probe, map, heights);
}

// Tells a true height of 0 from a point off the map, which the heights alone cannot. count must be
// the number of points in the call that filled the probe, as taken holds indices into it.
void OnMapAt(const MapProbe& probe, const Map& map, size_t count, std::vector<uint8_t>& on_map) {
  on_map.assign(count, 0);
  const MapUnits& units = map.units;
  const double row_spacing = RowSpacing(units);
  for (size_t k = 0; k < probe.taken.size(); ++k) {
    if (probe.inside[k] == 0) continue;
    const double column = (probe.x[k] - units.origin_x) / units.cell_size;
    const double row = (units.origin_y - probe.y[k]) / row_spacing;
    // The same test as in TakenHeights, edges included. A point over a hole still counts as on the
    // map.
    on_map[probe.taken[k]] = column >= 0 && column <= map.width - 1 && row >= 0 && row <= map.height - 1;
  }
}
