// Where a map lies on the globe: its samples' longitudes and latitudes on
// WGS 84, through GDAL, and the heights of the map at any longitude and
// latitude, for the web pyramid's tiles.
#ifndef KOLM_WEB_PLACEMENT_H_
#define KOLM_WEB_PLACEMENT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "maps/map_reader.h"

// A longitude and latitude in degrees.
struct LonLat {
  double lon = 0, lat = 0;
};

// The part of the globe a map covers, in degrees.
struct GeoBounds {
  double west = 0, south = 0, east = 0, north = 0;
};

// A map placed: the definition of its CRS as GDAL takes it (its own WKT,
// or for a map in the local grid a transverse Mercator whose origin is the
// map's north-west sample at the place given), and the area it covers.
struct Placement {
  std::string crs;
  GeoBounds bounds;
  LonLat centre;
  int width = 0, height = 0;
  MapUnits units;
};

enum class PlaceEnd : uint8_t {
  kPlaced,
  kNoGdal,      // GDAL cannot be loaded
  kRefused,     // GDAL cannot take the map's CRS to longitudes and latitudes
  kOffTheGlobe, // the map reaches beyond the poles or round the antimeridian
};

// The family's line for a placement that failed.
std::string_view PlaceEndMessage(PlaceEnd end);

// Whether a map of those units lies in the local grid (no CRS, or a local
// one: metres east and north of no place on the globe), where the place of
// its north-west sample is given.
bool InLocalGrid(const MapUnits& units);

// The definition of the local grid's CRS with the map's north-west sample
// (at origin_x, origin_y of its units) at place.
std::string LocalGridCrs(const MapUnits& units, LonLat place);

// Places a map of width x height samples of those units; place is where a
// map in the local grid has its north-west sample.
PlaceEnd PlaceMap(int width, int height, const MapUnits& units, LonLat place, Placement& placement);

// The map's heights at points of the globe, for one thread: its own GDAL
// transformation.
struct MapProbe {
  void* transform = nullptr;
  GeoBounds near;  // the map's bounds and some round them: no point beyond is on the map
  std::vector<size_t> taken;
  std::vector<double> x, y, z;
  std::vector<int> inside;
  // The lattice's nodes and checks, and its blocks that are interpolated.
  std::vector<double> node_x, node_y;
  std::vector<uint8_t> block_ok;
  std::vector<size_t> exact;
};

// One axis of a lattice of points: their indices first .. first + count - 1
// on a grid of the globe that is the same for every tile that lies on it,
// and the degrees at each index of the span LatticeSpan gives, from its
// first index on.
struct LatticeAxis {
  int64_t first = 0;
  int count = 0;
  std::vector<double> degrees;
};

// The first and last index of the grid whose degrees an axis needs: its
// points and the ends of the blocks they lie in.
void LatticeSpan(int64_t first, int count, int64_t& from, int64_t& to);

// False when GDAL cannot make the transformation (or memory runs out).
bool OpenProbe(const Placement& placement, MapProbe& probe);
void CloseProbe(MapProbe& probe);

// The heights of map (as placed) at count points given by their longitudes
// and latitudes, in metres: bilinear between the four samples round a point
// (a point on the map's outline takes its edge's samples), 0 for a point
// off the map, a hole counting as 0.
void HeightsAt(MapProbe& probe, const Map& map, const double* lon, const double* lat, size_t count,
               double* heights);

// HeightsAt of the points of a lattice, point (i, j) at longitude
// lon.degrees[i] and latitude lat.degrees[j] of their spans, into heights
// row by row (j), lon.count a row. The points' places in the map's CRS are
// interpolated, in blocks of the grid, from those GDAL gives at some of
// them, where at four points of each block the interpolation lies within a
// quarter of kLatticeTolerance of GDAL's own; elsewhere, and near the
// map's outline, they are GDAL's own. A point's height depends only on its
// place on the grid, whatever lattice it is a point of, so tiles that share
// points give them the same heights.
void LatticeHeights(MapProbe& probe, const Map& map, const LatticeAxis& lon, const LatticeAxis& lat,
                    double* heights);

// The most an interpolated place in the map's CRS lies from GDAL's, in
// the map's cells.
constexpr double kLatticeTolerance = 1e-6;

// Which of the count points of the last HeightsAt or LatticeHeights call
// lie on the map (1) and which off it (0), as the call took them.
void OnMapAt(const MapProbe& probe, const Map& map, size_t count, std::vector<uint8_t>& on_map);

#endif  // KOLM_WEB_PLACEMENT_H_
