// The map formats of the library, one row each in the table of
// map_formats.cc, and what the tools ask of one: its endings, the depth it
// is written at, what it can hold, what it brings of its units, and the
// lists of endings their help texts and messages name. A format is added
// as its codec unit (maps/*_codec.cc) and a row of the table; every step
// reads the row, none knows a format.
#ifndef KOLM_MAPS_MAP_FORMATS_H_
#define KOLM_MAPS_MAP_FORMATS_H_

#include <span>
#include <string>
#include <string_view>

#include "maps/depth.h"

struct MapCodec;

// A format: its row of the table. The formats the tools or the world name
// for what they alone do with them are named here; the others only by
// their endings.
struct MapFormat {
  const MapCodec* codec = nullptr;

  static const MapFormat kPng, kRaw16, kGeoTiff, kKlm, kExr, kMosaic;

  friend bool operator==(MapFormat, MapFormat) = default;
};

// Every format, in the table's order.
std::span<const MapFormat> MapFormats();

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

// Whether the format may be the files of a block of tiles, which a mosaic
// shows as one map (--tile-format).
bool IsTileFormat(MapFormat format);

// The ending without its dot, as --tile-format names the format: "tif".
std::string_view TileFormatName(MapFormat format);

// The format of a map written alone by that name (kolmworld's, kolmerode's
// outfile), or the line the tool ends with, which calls the name what
// ("Unknown [outfile] format: use .png, ... or .klm!"); empty when known.
std::string OutfileFormatProblem(std::string_view name, std::string_view what, MapFormat& format);

// The endings the tools name in their help and messages. Of the formats
// written alone: ".png, .r16, .raw, .tif, .exr or .klm"; of those read but
// never written alone: ".vrt"; of every format read, the family's first:
// ".klm .png .r16 .raw .tif .exr .vrt"; the tile formats, the default
// first: "tif, png, r16 or exr"; the depths the formats are written at by
// default: "32f for .tif and .exr, 8 .klm, else 16".
std::string WrittenEndings();
std::string ReadOnlyEndings();
std::string ReadEndings();
std::string TileFormatNames(MapFormat first);
std::string DefaultDepths();

#endif  // KOLM_MAPS_MAP_FORMATS_H_
