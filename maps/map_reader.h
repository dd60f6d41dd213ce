// Reading maps: every format the library writes, and GDAL's mosaics, into
// samples in memory with their units. A file is read whole and checked
// whole (a cut or damaged PNG, a TIFF GDAL refuses, a raw file of the wrong
// length is no map); a window of a GeoTIFF or a mosaic reads only that
// window. Every read takes the samples by one rule: a sample of the file's
// nodata, and a NaN, is a hole (MapUnits); an infinite one makes no map.
#ifndef KOLM_MAPS_MAP_READER_H_
#define KOLM_MAPS_MAP_READER_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "maps/map_file.h"

// A map: width x height samples of the depth in the machine's order, rows
// from the north edge, and what they mean.
struct Map {
  int width = 0, height = 0;
  Depth depth = Depth::k8;
  std::vector<uint8_t> samples;
  MapUnits units;
};

// What the reader is told of a map that does not say it itself: a raw
// file's size (0: the square whose side fits the file), and the units of a
// map without units (klm, png, r16, raw; an EXR's cell size).
struct ReadHints {
  int width = 0, height = 0;
  MapUnits units;
  int threads = 0;  // that a read may use, as --threads: 0 for every core
};

enum class ReadEnd : uint8_t {
  kRead,
  kCannotOpen,   // no such file, or not one that can be read
  kDamaged,      // not a whole map of its format
  kNeedsSize,    // a raw file whose size is not given and not a square
  kOutOfMemory,
  kInDegrees,    // a GeoTIFF or a mosaic in a geographic CRS
  kRotated,      // a GeoTIFF or a mosaic whose rows do not run east from the north edge
  kInfinite,     // a float sample is infinite
};

// The family's message for a read that did not give a map.
std::string_view ReadEndMessage(ReadEnd end);

ReadEnd ReadMap(const std::string& name, MapFormat format, const ReadHints& hints, Map& map);

// The samples of the window (x, y, width, height) of a GeoTIFF or a mosaic,
// read alone, with the map's units; the window must lie within the map.
ReadEnd ReadMapWindow(const std::string& name, int x, int y, int width, int height, Map& map);

// Whether ReadMapSize and ReadMapWindow read the format: GDAL's formats,
// a GeoTIFF and a mosaic.
bool ReadsWindows(MapFormat format);

// The size of a GeoTIFF or a mosaic, read from its header alone.
ReadEnd ReadMapSize(const std::string& name, int& width, int& height);

// Whether samples of that many columns and rows are read into memory: a
// map or a window larger either way is refused (kDamaged) before anything
// is allocated for it.
bool ReadableSides(int64_t width, int64_t height);

// A raw 16-bit map (.r16, .raw) that is a regular file, read a band of rows
// at a time: its size as ReadMap takes it (the hints', or the square its
// length fits; kCannotOpen for a file that is not a regular one, which is
// read whole), then rows [y, y + rows) with the hints' units.
ReadEnd RawMapSize(const std::string& name, const ReadHints& hints, int& width, int& height);
ReadEnd ReadRawRows(const std::string& name, int width, int y, int rows, const ReadHints& hints, Map& map);

// A map read width samples wide (the height in its aspect), each the
// average of the samples it covers, the cell size the averaged cells': a
// GeoTIFF or a mosaic through the file's overviews where it has them, a PNG
// of one pass a row at a time, so that a map larger than memory can be
// looked at; other maps are read whole first.
ReadEnd ReadMapNarrowed(const std::string& name, MapFormat format, const ReadHints& hints, int width, Map& map);

// The family's map from its bytes, kMapBytes of them, kMapWidth x
// kMapHeight samples of depth 8, as a map of the library in those units.
Map FamilyMap(const uint8_t* bytes, const MapUnits& units);

// The metres of sample i; NaN for a hole.
double MetresAt(const Map& map, size_t i);

// Whether the map holds a hole.
bool HoldsHoles(const Map& map);

// The map width samples wide (no wider than it is), the height in its
// aspect, each sample the mean of those it covers, the cells as wide and as
// tall as what they cover; a hole counts in no mean.
Map NarrowMap(const Map& map, int width);

#endif  // KOLM_MAPS_MAP_READER_H_
