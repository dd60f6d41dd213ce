// The files kolmworld writes: the encoding of a band of rows (on any
// thread) and the writing of the bands in order (on one), each format's
// through its codec; the files that place a map for GDAL, and the mosaic.
#ifndef KOLM_MAPS_MAP_FILE_H_
#define KOLM_MAPS_MAP_FILE_H_

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kit/files.h"
#include "maps/depth.h"
#include "maps/map_formats.h"
#include "maps/map_units.h"

// A band of rows of samples, from the top, as the file holds them. Room is
// taken uninitialised, so that memory is spent only on what a band fills.
struct EncodedBand {
  std::unique_ptr<uint8_t[]> room;
  size_t capacity = 0;
  size_t size = 0;
  uLong adler = 1;        // PNG: Adler-32 of the filtered rows
  size_t raw_bytes = 0;   // PNG: their length
};

// What a thread keeps from band to band.
struct BandEncoder {
  std::vector<uint8_t> filtered;
};

// rows x width samples of the depth (native order) into the file's bytes;
// first and last say whether the band begins or ends the map.
void EncodeBand(MapFormat format, Depth depth, int width, int rows, const uint8_t* samples,
                bool first, bool last, BandEncoder& encoder, EncodedBand& band);

// How a step of writing a map ended.
enum class MapEnd : uint8_t {
  kDone,
  kFailed,       // the library or the system refused, or GDAL reported a failure
  kOutOfMemory,  // GDAL's libraries could not be mapped, libpng or GDAL had no memory
};

// The output being written. For a GeoTIFF, origin is the world column and
// row of its top-left sample, which its georeferencing gives.
struct MapOutput {
  MapFormat format;
  Depth depth;
  int width = 0, height = 0;
  BlockFile file;
  void* state = nullptr;  // the format's own, which ReleaseMap frees
  uLong adler = 1;        // a PNG's rows written
  int next_row = 0;
  std::string name;  // a file's that the library writes by its name
  int threads = 1;
};

// The file is already open in output.file, except one the library writes
// by its name (GeoTIFF, EXR), which it creates.
MapEnd BeginMap(MapOutput& output, const std::string& name, int64_t origin_x, int64_t origin_y,
                int threads, const MapUnits& units);
MapEnd WriteBand(MapOutput& output, const EncodedBand& band, int rows);

// Where the threads that code the bands may write them themselves, on a
// file that has places (not a pipe): a raw map's bands at fixed places in
// any order, a PNG's each right after the bands before it, which is known
// as soon as those are coded. Elsewhere WriteBand writes them in order.
enum class BandPlaces : uint8_t { kInOrder, kFixed, kAfterEarlier };
BandPlaces PlacesOfBands(const MapOutput& output);

// The place in the file of a raw map's band; of a PNG's first band, for
// first_row 0, once BeginMap has written what comes before.
off_t BandOffset(const MapOutput& output, int first_row);

// Writes a band at its place, from any thread; the pending I/O error is not
// touched. False when the system refuses any of it.
bool WriteBandAt(const MapOutput& output, const EncodedBand& band, off_t offset);

// After a PNG's bands are written at their places, in order for each band:
// what the end of the file keeps of it (its rows' checksum), and at last
// where the bands end, where EndMap goes on.
void CountBandWritten(MapOutput& output, uLong adler, size_t raw_bytes);
bool ContinueAt(MapOutput& output, off_t end);
// Writes what the format keeps for the end; GDAL closes a GeoTIFF, the
// caller every other file.
MapEnd EndMap(MapOutput& output);

// A GeoTIFF is first written as a tiled file of this name beside it,
// compressed for speed; EndMap copies that into the Cloud Optimized GeoTIFF,
// with its overviews before the data, that GIS clients read over a network,
// and removes it.
std::string GeoTiffTilesName(const std::string& name);

// Frees what a map that did not end, as end says, holds of libpng or GDAL
// (a GeoTIFF's dataset only while memory has not run out), and removes a
// GeoTIFF's tiled file.
void ReleaseMap(MapOutput& output, MapEnd end);

// The file beside a PNG or raw map of that name by which GDAL places it: a
// world file (.pgw: the pixel size and the centre of the top-left sample)
// for a PNG, an ENVI header (.hdr, by which GDAL also reads the headerless
// samples) for a raw map, in the letter case of the map's ending; empty for
// other formats. Its text for a map whose top-left sample is the world's
// (column, row).
std::string PlacementName(const std::string& name, MapFormat format);
std::string PlacementText(MapFormat format, int width, int height, int64_t column, int64_t row,
                          const MapUnits& units);

// The text of a GDAL VRT that shows a block of tiles as one map.
struct MosaicTile {
  std::string file;  // relative to the VRT
  int64_t column, row;  // its top-left sample, from the mosaic's
};
std::string MosaicText(Depth depth, int64_t width, int64_t height, int tile_samples,
                       int64_t origin_x, int64_t origin_y, const std::vector<MosaicTile>& tiles,
                       const MapUnits& units);

#endif  // KOLM_MAPS_MAP_FILE_H_
