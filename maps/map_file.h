// The files kolmworld writes: the format by the name's extension, what each
// format can hold, the encoding of a band of rows (on any thread) and the
// writing of the bands in order (on one).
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
#include "maps/exr_file.h"

// Every map format of the library; all but the mosaic are written map by
// map, the mosaic only as the map of a block of tiles.
enum class MapFormat : uint8_t { kPng, kRaw16, kGeoTiff, kKlm, kExr, kMosaic };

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

// The format of a name's extension, in any letter case: .png, .r16, .raw,
// .tif (or .tiff), .klm, .exr and .vrt; false for none.
bool FormatFromName(std::string_view name, MapFormat& format);

// The ending a file of the format is named with, its dot first: ".tif".
std::string_view EndingOf(MapFormat format);

// Whether a map of the format is written as one file (not the mosaic).
bool IsWrittenAlone(MapFormat format);

// The depth a map of the format gets when none is asked for, the one its
// users take as it is: metres in floats for a GeoTIFF (as DEMs are
// shipped, and as GIS tools read them without a band's scale) and an EXR,
// 16 bits for PNG and raw, 8 for .klm.
Depth DefaultDepth(MapFormat format);

// Why the format cannot hold a map of that size and depth, as the one line
// the tool ends with; empty when it can.
std::string_view FitProblem(MapFormat format, Depth depth, int width, int height);

// Whether the library writes the format's file by its name (GeoTIFF, EXR)
// rather than into the open descriptor.
bool WritesByName(MapFormat format);

// Bytes of one sample as the tool holds it: 1, 2, or 4 for a float.
size_t SampleBytes(Depth depth);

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

// The output being written. For a GeoTIFF, origin is the world column and
// row of its top-left sample, which its georeferencing gives.
struct MapOutput {
  MapFormat format;
  Depth depth;
  int width = 0, height = 0;
  BlockFile file;
  void* png = nullptr;
  void* png_info = nullptr;
  void* dataset = nullptr;
  ExrOutput exr;
  uLong adler = 1;
  int next_row = 0;
  std::string name;  // a GeoTIFF's, which GDAL writes by it
  int threads = 1;
  // Set when a step failed for want of memory (GDAL's libraries could not
  // be mapped, libpng or GDAL had none).
  bool out_of_memory = false;
};

// The file is already open in output.file, except a GeoTIFF's, which GDAL
// creates and writes by its name. False when the library or the system
// refuses, or GDAL reports any failure.
bool BeginMap(MapOutput& output, const std::string& name, int64_t origin_x, int64_t origin_y,
              int threads, const MapUnits& units);
bool WriteBand(MapOutput& output, const EncodedBand& band, int rows);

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
bool EndMap(MapOutput& output);

// A GeoTIFF is first written as a tiled file of this name beside it,
// compressed for speed; EndMap copies that into the Cloud Optimized GeoTIFF,
// with its overviews before the data, that GIS clients read over a network,
// and removes it.
std::string GeoTiffTilesName(const std::string& name);

// Frees what a map that did not end holds of libpng or GDAL (a GeoTIFF's
// dataset only while memory has not run out), and removes a GeoTIFF's
// tiled file.
void ReleaseMap(MapOutput& output);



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
