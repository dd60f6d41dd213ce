/*
 * Turns kolmweb's command line into a WebOptions in two steps. ParseWebOptions reads the options
 * through one getopt table, lets TakeOption check and store each value on its own, and stops at
 * the first one refused; the two names are taken last. CheckWebOptions then fills in what follows
 * from those values, the input's format and the number of threads, so it has to run after a parse
 * that left no error and before the map is read.
 */
#include "tools/kolmweb/web_options.h"

#include <getopt.h>

#include "kit/ordered_work.h"
#include "kit/parse_number.h"
#include "maps/map_formats.h"
#include "maps/map_options.h"

namespace {

std::vector<std::string_view> UsageLines() {
  // Static because the returned lines are views: one of them points into this string, which has to
  // outlive the call.
  static const std::string files = "INFILE ends in " + WrittenEndings() + " or " + ReadOnlyEndings() + ";";
  static const std::vector<std::string_view> lines = {
      "Kolm Web v1.0",
      "Written by the kolm authors",
      "",
      "",
      "Usage: kolmweb [option...] INFILE OUTDIR",
      "",
      "Writes OUTDIR, a folder a static web server serves as it is:",
      "  terrain/  quantized-mesh tiles and layer.json, for CesiumJS",
      "  dem/      Terrarium PNG tiles and tiles.json, for MapLibre GL JS",
      "  tiles/    a 3D Tiles tileset, glb tiles with imagery/'s relief pictures",
      "  index.html and maplibre.html, the viewer pages (with --viewer-libs)",
      "",
      "  --max-error E          metres the finest level's meshes keep to (default 1),",
      "                         twice that each level up",
      "  --max-triangles N      at most N triangles a tile: a level that needs more",
      "                         is made within twice its bound (default no limit)",
      "  --place LON,LAT        degrees where the north-west sample of a map in the",
      "                         local grid lies (default 0,0)",
      "  --gzip                 the terrain's tiles gzip compressed, for a server",
      "                         that sends them with Content-Encoding: gzip",
      "  --viewer-libs DIR      the folder `npm install cesium maplibre-gl` makes",
      "                         (node_modules): its libraries go into OUTDIR/lib",
      "  --threads N            worker threads (default every core); the same bytes",
      "                         for any N",
      "  --size WxH             the size of a raw INFILE (default the square)",
      "  --cell-size M          metres between samples of an INFILE without units",
      "  --height-range LO..HI  metres of its lowest and top sample (default 0..2000)",
      "  --help                 this text",
      "",
      files,
      "an INFILE without a map's ending is the family's map of 64000 bytes",
      "",
      "Example: kolmweb --place 11.39,47.27 world.tif site",
  };
  return lines;
}

// The codes start above every character code, so none can be mistaken for the '?' that getopt_long
// returns for an option it does not know.
enum OptionCode : int {
  kMaxError = 256,
  kMaxTriangles,
  kPlace,
  kGzip,
  kThreads,
  kViewerLibs,
  kSize,
  kCellSize,
  kHeightRange,
  kHelp,
};

constexpr struct option kLongOptions[] = {
    {"max-error", required_argument, nullptr, kMaxError},
    {"max-triangles", required_argument, nullptr, kMaxTriangles},
    {"place", required_argument, nullptr, kPlace},
    {"gzip", no_argument, nullptr, kGzip},
    {"threads", required_argument, nullptr, kThreads},
    {"viewer-libs", required_argument, nullptr, kViewerLibs},
    {"size", required_argument, nullptr, kSize},
    {"cell-size", required_argument, nullptr, kCellSize},
    {"height-range", required_argument, nullptr, kHeightRange},
    {"help", no_argument, nullptr, kHelp},
    {nullptr, 0, nullptr, 0},
};

// A refused value may already be stored in options, as with --max-error 0, so after false the
// options are not to be used.
bool TakeOption(int code, std::string_view value, WebOptions& options) {
  switch (code) {
    case kMaxError:
      return ParseReal(value, options.max_error) && options.max_error > 0 && options.max_error <= 1e6;
    case kMaxTriangles: {
      uint64_t count;
      // The one is 64 bits wide because 1 << 32 would overflow a 32-bit int.
      if (!ParseNumber(value, 2, uint64_t{1} << 32, count)) return false;
      options.pyramid.max_triangles = count;
      return true;
    }
    case kPlace:
      // The flag is separate from the value because --place 0,0 equals the default, and main must
      // still refuse it for a map with a CRS.
      options.place_given = true;
      return ParseRealPair(value, ",", options.place.lon, options.place.lat) && options.place.lon >= -180 &&
             options.place.lon <= 180 && options.place.lat >= -85 && options.place.lat <= 85;
    case kGzip:
      options.pyramid.gzip = true;
      return true;
    case kThreads:
      return ParseThreads(value, options.threads);
    case kViewerLibs:
      options.viewer_libs = value;
      // An empty name is refused because main takes an empty viewer_libs to mean that no libraries
      // are copied.
      return !value.empty();
    case kSize:
      return ParseSize(value, options.hints.width, options.hints.height);
    case kCellSize:
      return ParseCellSize(value, options.hints.units.cell_size);
    case kHeightRange:
      // Only with this flag does ReadInput in kolmweb.cc put the given range over the one the map
      // was read with.
      options.height_range_given = true;
      return ParseHeightRange(value, options.hints.units.low, options.hints.units.high);
  }
  return false;
}

}  // namespace

std::vector<std::string_view> WebUsage() { return UsageLines(); }

WebCommand ParseWebOptions(int argc, char** argv) {
  WebCommand command;
  WebOptions& options = command.options;
  const GivenOptions given = ReadLongOptions(argc, argv, kLongOptions, kHelp);
  for (const auto& [code, value] : given.options)
    if (!TakeOption(code, value, options)) {
      // Returning here leaves infile and outdir empty, as the names are not looked at yet.
      command.error = OptionValueError(kLongOptions, code);
      return command;
    }
  command.usage = EndOfOptions(given, argc, argv, 2, "Only INFILE and OUTDIR, not ", command.error);
  // The names may be missing when the usage is due: after "kolmweb world.tif" the second index
  // would reach the null pointer that ends argv, and a string cannot be made from it.
  if (command.usage == UsageAsked::kNo && command.error.empty()) {
    options.infile = argv[given.operands];
    options.outdir = argv[given.operands + 1];
  }
  return command;
}

std::string CheckWebOptions(WebOptions& options) {
  // A name without a map's ending is the family's map, as kolmview reads it.
  if (!FormatFromName(options.infile, options.input_format)) options.input_format = MapFormat::kKlm;
  // options.threads keeps the number as asked, 0 included; the resolved count goes to the pyramid
  // and to the reader's hints, so both work with the same one.
  options.pyramid.threads = WorkerThreads(options.threads);
  options.hints.threads = options.pyramid.threads;
  return {};
}
