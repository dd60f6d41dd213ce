#include "tools/kolmworld/world_options.h"

#include <getopt.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "kit/fatal.h"
#include "kit/long_options.h"
#include "kit/parse_number.h"
#include "kit/runtime.h"
#include "kit/ordered_work.h"
#include "maps/map_options.h"

namespace {

constexpr int kMinSide = 2;
constexpr int kMaxSide = 65537;

constexpr std::string_view kUsage[] = {
    "Kolm World v1.0",
    "Written by the kolm authors",
    "",
    "",
    "Usage: kolmworld [option...] [outfile]",
    "",
    "  --size WxH             2..65537 each way (default 1025x1025)",
    "  --seed N               0..4294967295 (default 0)",
    "  --roughness R          1..255 (default 20)",
    "  --max-height H         1..255 at depth 8, else 1..65535 (default the top)",
    "  --depth D              8, 16 or 32f (default 32f for .tif and .exr, 8 .klm, else 16)",
    "  --method M             noise, ridged or midpoint (default noise)",
    "  --warp W               bend the noise's forms by up to about W samples, 0..4096",
    "  --threads N            1..1024 (default every core)",
    "  --tile-size T          tiles of (T+1)x(T+1) samples, T in 1..65536",
    "  --tile C,R             the tile in column C, row R (0..65535) into [outfile]",
    "  --tiles C0..C1,R0..R1  a block of tiles, and mosaic.vrt, into the folder",
    "  --tile-format F        tif, png, r16 or exr, the block's files (default tif)",
    "  --cell-size M          metres between samples (default 10)",
    "  --height-range LO..HI  metres of the lowest and top sample (default 0..2000)",
    "  --srs S                the CRS, as GDAL takes it (default a local grid)",
    "  --origin X,Y           where the north-west sample lies in it (default 0,0)",
    "  --erode                erode the noise as kolmerode does, seeded by --seed;",
    "                         with --size, tiles are cut from the map of that size",
    "  --droplets D           droplets a sample, 0..100 (default 1)",
    "  --thermal DEG          talus angle in degrees, 1..89; 0 off (default 0)",
    "  --help                 this text",
    "",
    "[outfile] ends in .png, .r16, .raw, .tif, .exr or .klm",
    "",
    "Example: kolmworld --size 4097x4097 terrain.png",
};

bool ParseSize(std::string_view text, Options& options) {
  uint64_t width, height;
  std::string_view separator = text.find('X') != std::string_view::npos ? "X" : "x";
  if (!ParsePair(text, separator, kMinSide, kMaxSide, width, height)) return false;
  options.width = static_cast<int>(width);
  options.height = static_cast<int>(height);
  return true;
}

enum OptionCode : int {
  kSize = 256, kSeed, kRoughness, kMaxHeight, kDepth, kMethod, kThreads, kTileSize, kTile, kTiles,
  kTileFormat, kCellSize, kHeightRange, kSrs, kOrigin, kErode, kDroplets, kThermal, kWarp, kHelp,
};

constexpr struct option kLongOptions[] = {
    {"size", required_argument, nullptr, kSize},
    {"seed", required_argument, nullptr, kSeed},
    {"roughness", required_argument, nullptr, kRoughness},
    {"max-height", required_argument, nullptr, kMaxHeight},
    {"depth", required_argument, nullptr, kDepth},
    {"method", required_argument, nullptr, kMethod},
    {"threads", required_argument, nullptr, kThreads},
    {"tile-size", required_argument, nullptr, kTileSize},
    {"tile", required_argument, nullptr, kTile},
    {"tiles", required_argument, nullptr, kTiles},
    {"tile-format", required_argument, nullptr, kTileFormat},
    {"cell-size", required_argument, nullptr, kCellSize},
    {"height-range", required_argument, nullptr, kHeightRange},
    {"srs", required_argument, nullptr, kSrs},
    {"origin", required_argument, nullptr, kOrigin},
    {"erode", no_argument, nullptr, kErode},
    {"droplets", required_argument, nullptr, kDroplets},
    {"thermal", required_argument, nullptr, kThermal},
    {"warp", required_argument, nullptr, kWarp},
    {"help", no_argument, nullptr, kHelp},
    {nullptr, 0, nullptr, 0},
};

std::string ParameterError(int code) { return OptionValueError(kLongOptions, code); }

// One option and its value; false when the value is not accepted.
bool TakeOption(int code, std::string_view value, Options& options) {
  uint64_t number;
  switch (code) {
    case kSize:
      options.size_given = true;
      return ParseSize(value, options);
    case kSeed:
      if (!ParseNumber(value, 0, UINT32_MAX, number)) return false;
      options.seed = static_cast<uint32_t>(number);
      return true;
    case kRoughness:
      if (!ParseNumber(value, 1, 255, number)) return false;
      options.roughness = static_cast<int>(number);
      return true;
    case kMaxHeight:
      // The depth may come later; the top is checked once all are read.
      if (!ParseNumber(value, 1, 65535, number)) return false;
      options.max_height = static_cast<int64_t>(number);
      return true;
    case kDepth:
      options.depth_given = true;
      return ParseDepth(value, options.depth);
    case kMethod:
      if (value == "noise") options.method = Method::kNoise;
      else if (value == "midpoint") options.method = Method::kMidpoint;
      else if (value == "ridged") options.method = Method::kRidged;
      else return false;
      return true;
    case kThreads:
      if (!ParseNumber(value, 1, kMostThreads, number)) return false;
      options.threads = static_cast<int>(number);
      return true;
    case kTileSize:
      return ParseTileSize(value, options.tile_size);
    case kTile:
      options.one_tile = true;
      return ParseTile(value, options.tile_column, options.tile_row);
    case kTiles:
      options.tile_block = true;
      return ParseTileBlock(value, options.first_column, options.last_column, options.first_row, options.last_row);
    case kCellSize:
      return ParseCellSize(value, options.units.cell_size);
    case kHeightRange:
      return ParseHeightRange(value, options.units.low, options.units.high);
    case kSrs:
      options.units.srs = value;
      return !value.empty();
    case kOrigin:
      return ParseRealPair(value, ",", options.units.origin_x, options.units.origin_y) &&
             std::abs(options.units.origin_x) <= 1e12 && std::abs(options.units.origin_y) <= 1e12;
    case kErode:
      options.erode = true;
      return true;
    case kDroplets:
      options.erosion_given = true;
      return ParseReal(value, options.erosion.droplets) && options.erosion.droplets >= 0 &&
             options.erosion.droplets <= 100;
    case kThermal:
      options.erosion_given = true;
      return ParseReal(value, options.erosion.thermal_degrees) &&
             (options.erosion.thermal_degrees == 0 ||
              (options.erosion.thermal_degrees >= 1 && options.erosion.thermal_degrees <= 89));
    case kWarp: {
      double warp;
      if (!ParseReal(value, warp) || warp < 0 || warp > 4096) return false;
      options.warp = static_cast<float>(warp);
      return true;
    }
    case kTileFormat:
      options.tile_format_given = true;
      return ParseTileFormat(value, options.tile_format);
  }
  return false;
}

uint32_t DepthTop(Depth depth) { return depth == Depth::k8 ? 255 : 65535; }

}  // namespace

Options ParseOptions(int argc, char** argv) {
  Options options;
  opterr = 0;
  optind = 1;
  static const char kShortOptions[] = ":";
  for (;;) {
    int index = 0;
    const int from = optind;
    const int code = getopt_long(argc, argv, kShortOptions, kLongOptions, &index);
    if (code == -1) break;
    if (code == kHelp) ShowUsage(kUsage, kExitNormal);
    if (code == ':') Fatal(ParameterError(optopt));
    if (code == '?') Fatal(RefusedOption(kLongOptions, argv, from, optopt));
    if (!TakeOption(code, optarg != nullptr ? optarg : "", options)) Fatal(ParameterError(code));
  }
  if (optind >= argc) ShowUsage(kUsage);
  if (argc - optind > 1) Fatal("Only one [outfile], not " + std::string(argv[optind + 1]) + "!");
  options.outfile = argv[optind];
  return options;
}

Options CheckOptions(Options options) {
  const bool tiled = options.one_tile || options.tile_block;
  if (const std::string_view problem = TilesProblem(options); !problem.empty()) Fatal(problem);
  // An eroded world may have edges: then its tiles lie within them.
  if (tiled && options.size_given && !options.erode) Fatal("--size and --tile-size exclude each other!");
  if (tiled && options.size_given) {
    const int64_t last_column = options.one_tile ? options.tile_column : options.last_column;
    const int64_t last_row = options.one_tile ? options.tile_row : options.last_row;
    if ((last_column + 1) * options.tile_size + 1 > options.width ||
        (last_row + 1) * options.tile_size + 1 > options.height)
      Fatal("The tiles do not lie within --size!");
  }
  if (tiled && options.method == Method::kMidpoint)
    Fatal("Tiles need --method noise: midpoint displacement grows a whole map at once!");
  if (options.erosion_given && !options.erode) Fatal("--droplets and --thermal need --erode!");
  if (options.erode && options.method == Method::kMidpoint) Fatal("--erode needs --method noise or ridged!");
  if (options.warp > 0 && options.method == Method::kMidpoint) Fatal("--warp needs --method noise or ridged!");
  options.erosion.seed = options.seed;
  if (options.tile_block) {
    options.format = options.tile_format;
  } else if (!FormatFromName(options.outfile, options.format) || !IsWrittenAlone(options.format)) {
    Fatal("Unknown [outfile] format: use .png, .r16, .raw, .tif, .exr or .klm!");
  }
  if (!options.depth_given) options.depth = DefaultDepth(options.format);
  if (options.max_height < 0) options.max_height = DepthTop(options.depth);
  if (options.max_height > DepthTop(options.depth)) Fatal(ParameterError(kMaxHeight));
  options.threads = WorkerThreads(options.threads);
  int width, height;
  MapSize(options, width, height);
  const std::string_view problem = FitProblem(options.format, options.depth, width, height);
  if (!problem.empty()) Fatal(problem);
  std::string wkt;
  if (!options.units.srs.empty() && !SrsToWkt(options.units.srs, wkt)) Fatal(ParameterError(kSrs));
  options.units.srs = wkt;
  return options;
}

