// What a map format is to the library: one row of data and plain
// functions, which its codec unit (maps/*_codec.cc) defines and the table
// of map_formats.cc lists, and what the codecs share of the reading.
#ifndef KOLM_MAPS_MAP_CODEC_H_
#define KOLM_MAPS_MAP_CODEC_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "maps/map_file.h"
#include "maps/map_reader.h"

struct MapCodec {
  // In any letter case; the first is the one it is written with, the
  // second (empty for none) is also read, and the tools' lists name it
  // only when named_second.
  std::array<std::string_view, 2> endings;
  bool named_second = false;
  Depth default_depth;
  bool alone = true;     // written map by map (every format but the mosaic)
  bool tile = false;     // may be the files of a block of tiles
  bool by_name = false;  // the library writes the file by its name, not into the descriptor
  // On a regular file: where the threads may write the bands themselves.
  BandPlaces places = BandPlaces::kInOrder;
  // Why it cannot hold a map of that size and depth; empty when it can
  // (null: it holds any).
  std::string_view (*fit_problem)(Depth depth, int width, int height) = nullptr;

  // Writing, as the functions of map_file.h of the same names; release
  // frees the codec's state of an output that did not end, end saying how
  // it ended (null: nothing to free).
  void (*encode_band)(Depth depth, int width, int rows, const uint8_t* samples, bool first, bool last,
                      BandEncoder& encoder, EncodedBand& band);
  MapEnd (*begin)(MapOutput& output, const std::string& name, int64_t origin_x, int64_t origin_y, int threads,
                  const MapUnits& units);
  MapEnd (*write_band)(MapOutput& output, const EncodedBand& band, int rows);
  MapEnd (*end)(MapOutput& output);
  void (*release)(MapOutput& output, MapEnd end) = nullptr;

  // The file beside a map that places it for GDAL: its ending's three
  // letters in lower case (empty for none), and its text for a map whose
  // top-left sample lies at place.
  std::string_view placement_ending = {};
  std::string (*placement_text)(int width, int height, SamplePlace place, const MapUnits& units) = nullptr;

  // Reading: the whole map into map, whose units are the hints' until the
  // file gives its own; narrowed, width samples wide (null: read whole,
  // then narrowed). GDAL's formats are read a window at a time too.
  ReadEnd (*read)(const std::string& name, const ReadHints& hints, Map& map);
  ReadEnd (*read_narrowed)(const std::string& name, const ReadHints& hints, int width, Map& map) = nullptr;
  bool windows = false;
};

// The codecs' samples.

// Room for at least bytes in the band, its old content lost.
uint8_t* BandRoom(EncodedBand& band, size_t bytes);

// The band's samples as they are, in the machine's order.
void CopyBand(Depth depth, int width, int rows, const uint8_t* samples, bool first, bool last,
              BandEncoder& encoder, EncodedBand& band);

// A file of the samples alone, in the output's descriptor: nothing comes
// before them, each band is written as it is, and the end is what the
// system said of the writes.
MapEnd BeginInFile(MapOutput& output, const std::string& name, int64_t origin_x, int64_t origin_y, int threads,
                   const MapUnits& units);
MapEnd WriteBandToFile(MapOutput& output, const EncodedBand& band, int rows);
MapEnd EndInFile(MapOutput& output);

// The map's samples, width x height of the depth, zeroed.
void AllocateMap(Map& map, int width, int height, Depth depth);

// The one rule for every format's samples: a float sample of the file's
// nodata becomes NaN, a NaN makes the map one that holds holes, and an
// infinite sample makes no map; a whole-number nodata that no sample can
// take is none.
ReadEnd TakeHoles(Map& map);

// Rows of width values summed into the columns and rows of a narrower map:
// each value counts in the one cell of the narrow map that covers it, but
// a hole, which counts in none: a cell of holes alone is one.
struct Narrowing {
  int width = 0, height = 0;          // of the map read
  int narrow_width = 0, narrow_height = 0;
  bool holes = false;  // an 8- or 16-bit map's samples of nodata are; a float's NaN always
  double nodata = 0;
  std::vector<double> sums;
  std::vector<uint32_t> counts;
  // The first column of the map read in each narrow column, and the end.
  std::vector<uint32_t> column_start;
};

// The map read whole, then narrowed width samples wide, as a format is
// that has no narrowed reading of its own.
ReadEnd ReadWholeNarrowed(const std::string& name, MapFormat format, const ReadHints& hints, int width, Map& map);

// A GeoTIFF or a mosaic, whole or narrowed, through GDAL.
ReadEnd ReadWithGdal(const std::string& name, const ReadHints& hints, Map& map);
ReadEnd ReadNarrowedWithGdal(const std::string& name, const ReadHints& hints, int width, Map& map);

Narrowing StartNarrowing(int width, int height, int narrow_width, const MapUnits& units);
// Row y of the map read, of width samples of the depth.
void AddRow(Narrowing& narrowing, int y, const uint8_t* row, Depth depth);
// The narrow map into map, its cells as wide and as tall as they cover.
void FinishNarrowing(const Narrowing& narrowing, Depth depth, Map& map);

#endif  // KOLM_MAPS_MAP_CODEC_H_
