// What a map's samples mean: where the map lies, in which CRS, the metres
// of its sample values and its holes; the same for every format.
#ifndef KOLM_MAPS_MAP_UNITS_H_
#define KOLM_MAPS_MAP_UNITS_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "maps/depth.h"

// The largest side a map may have, as kolmworld makes them: 2^16 cells.
constexpr int kMaxMapSide = 65537;

// Where a map lies and what its samples mean: columns cell_size metres
// apart and rows RowSpacing, sample value 0 at low metres and the depth's
// top at high (a float sample holds metres), the world's north-west sample
// at (origin_x, origin_y) of the CRS srs, as WKT.
//
// A map may hold holes, samples of no height (a GeoTIFF's nodata): then
// has_nodata is set and nodata is the file's value of one. An 8- or 16-bit
// map's holes are its samples of that value; a float map's are NaN in
// memory, whatever value the file gave them. MetresAt gives NaN for a hole.
// An output writes a hole as NaN in floats and as 0 in 8 and 16 bits, where
// the heights then begin at sample 1.
struct MapUnits {
  double cell_size = 10;
  double cell_height = 0;  // metres between rows; 0: cell_size, square cells
  double low = 0, high = 2000;
  double origin_x = 0, origin_y = 0;
  std::string srs;
  bool has_nodata = false;
  double nodata = 0;
};

// The metres between rows.
double RowSpacing(const MapUnits& units);

// Whether a sample value of a map of those units and that depth is a hole.
bool IsHole(const MapUnits& units, Depth depth, double value);

// The sample value an output of that depth writes for a hole: NaN for a
// float, 0 for 8 and 16 bits.
double HoleSample(Depth depth);

// The CRS of a map without one: a local grid in metres, east and north.
extern const char kLocalGridWkt[];

// The WKT of a CRS as GDAL takes it ("EPSG:32633", a PROJ string, WKT),
// without reading files or the network; false when GDAL does not take it,
// or it is in degrees.
bool SrsToWkt(const std::string& definition, std::string& wkt);

// Sample i of samples of that depth, in the machine's order, as a number.
double SampleValue(const uint8_t* samples, Depth depth, size_t i);

// The metres of a sample value: a float's are its own; NaN for a hole.
double MetresOfValue(const MapUnits& units, Depth depth, double value);

// Where the world's sample (column, row) lies in the map's CRS.
struct SamplePlace {
  double x, y;
};
SamplePlace PlaceOfSample(const MapUnits& units, int64_t column, int64_t row);

// The map's CRS as WKT: its own, or the local grid.
const char* CrsOf(const MapUnits& units);

// The metres between two sample values one apart, for 8 and 16 bits (of
// the top sample, 65535, for 32f, whose noise is made on that scale).
double SampleStep(const MapUnits& units, Depth depth);

// Bytes of one sample as the tool holds it: 1, 2, or 4 for a float.
size_t SampleBytes(Depth depth);

// The shortest text that reads back as the same double, as the files that
// place a map (a world file, an ENVI header, a mosaic) write numbers.
std::string ShortestReal(double value);

#endif  // KOLM_MAPS_MAP_UNITS_H_
