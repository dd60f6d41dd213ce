#include "tools/kolmerode/erode_options.h"

#include <getopt.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "kit/fatal.h"
#include "kit/long_options.h"
#include "kit/ordered_work.h"
#include "kit/parse_number.h"
#include "kit/runtime.h"
#include "maps/map_options.h"

namespace {


constexpr std::string_view kUsage[] = {
    "Kolm Erode v1.0",
    "Written by the kolm authors",
    "",
    "",
    "Usage: kolmerode [option...] INFILE OUTFILE",
    "",
    "  --droplets D           droplets a sample, 0..100 (default 1)",
    "  --seed N               0..4294967295 (default 0)",
    "  --carry C              what water carries: deeper gullies, 0..64 (default 1)",
    "  --erosion E            how fast it takes up and lays down, 0.01..1 (default 0.3)",
    "  --inertia I            0..0.95: higher, straighter and wider gullies (default 0.1)",
    "  --thermal DEG          talus angle in degrees, 1..89; 0 off (default 0)",
    "  --depth D              8, 16 or 32f (default 32f for .tif and .exr, 8 .klm, else 16)",
    "  --threads N            1..1024 (default every core)",
    "  --tile-size T          tiles of (T+1)x(T+1) samples, T in 1..65536",
    "  --tile C,R             the tile in column C, row R (0..65535) into OUTFILE",
    "  --tiles C0..C1,R0..R1  a block of tiles, and mosaic.vrt, into the folder",
    "  --tile-format F        tif, png, r16 or exr, the block's files (default tif)",
    "  --size WxH             the size of a raw INFILE (default the square)",
    "  --cell-size M          metres between samples of an INFILE without units",
    "  --height-range LO..HI  metres of its lowest and top sample (default 0..2000)",
    "  --help                 this text",
    "",
    "OUTFILE ends in .png, .r16, .raw, .tif, .exr or .klm; INFILE also in .vrt, and",
    "an INFILE without a map's ending is the family's map of 64000 bytes",
    "",
    "Example: kolmerode --thermal 35 terrain.tif eroded.tif",
};

enum OptionCode : int {
  kDroplets = 256, kSeed, kCarry, kErosion, kInertia, kThermal, kDepth, kThreads, kTileSize, kTile, kTiles,
  kTileFormat, kSize, kCellSize, kHeightRange, kHelp,
};

constexpr struct option kLongOptions[] = {
    {"droplets", required_argument, nullptr, kDroplets},
    {"seed", required_argument, nullptr, kSeed},
    {"carry", required_argument, nullptr, kCarry},
    {"erosion", required_argument, nullptr, kErosion},
    {"inertia", required_argument, nullptr, kInertia},
    {"thermal", required_argument, nullptr, kThermal},
    {"depth", required_argument, nullptr, kDepth},
    {"threads", required_argument, nullptr, kThreads},
    {"tile-size", required_argument, nullptr, kTileSize},
    {"tile", required_argument, nullptr, kTile},
    {"tiles", required_argument, nullptr, kTiles},
    {"tile-format", required_argument, nullptr, kTileFormat},
    {"size", required_argument, nullptr, kSize},
    {"cell-size", required_argument, nullptr, kCellSize},
    {"height-range", required_argument, nullptr, kHeightRange},
    {"help", no_argument, nullptr, kHelp},
    {nullptr, 0, nullptr, 0},
};

std::string ParameterError(int code) { return OptionValueError(kLongOptions, code); }

bool RealWithin(std::string_view text, double low, double high, double& value) {
  return ParseReal(text, value) && value >= low && value <= high;
}

bool FloatWithin(std::string_view text, double low, double high, float& value) {
  double real;
  if (!RealWithin(text, low, high, real)) return false;
  value = static_cast<float>(real);
  return true;
}

bool TakeOption(int code, std::string_view value, ErodeOptions& options) {
  Options& output = options.output;
  ErosionParams& params = options.params;
  uint64_t number;
  switch (code) {
    case kDroplets:
      return RealWithin(value, 0, 100, params.droplets);
    case kSeed:
      if (!ParseNumber(value, 0, UINT32_MAX, number)) return false;
      params.seed = static_cast<uint32_t>(number);
      return true;
    case kCarry:
      return FloatWithin(value, 0, 64, params.droplet.carry);
    case kErosion:
      return FloatWithin(value, 0.01, 1, params.droplet.erosion);
    case kInertia:
      return FloatWithin(value, 0, 0.95, params.droplet.inertia);
    case kThermal:
      return RealWithin(value, 0, 89, params.thermal_degrees) &&
             (params.thermal_degrees == 0 || params.thermal_degrees >= 1);
    case kDepth:
      output.depth_given = true;
      return ParseDepth(value, output.depth);
    case kThreads:
      if (!ParseNumber(value, 1, kMostThreads, number)) return false;
      output.threads = static_cast<int>(number);
      return true;
    case kTileSize:
      return ParseTileSize(value, output.tile_size);
    case kTile:
      output.one_tile = true;
      return ParseTile(value, output.tile_column, output.tile_row);
    case kTiles:
      output.tile_block = true;
      return ParseTileBlock(value, output.first_column, output.last_column, output.first_row, output.last_row);
    case kTileFormat:
      output.tile_format_given = true;
      return ParseTileFormat(value, output.tile_format);
    case kSize:
      return ParseRawSize(value, options.hints.width, options.hints.height);
    case kCellSize:
      return ParseCellSize(value, options.hints.units.cell_size);
    case kHeightRange:
      options.height_range_given = true;
      return ParseHeightRange(value, options.hints.units.low, options.hints.units.high);
  }
  return false;
}

}  // namespace

ErodeOptions ParseErodeOptions(int argc, char** argv) {
  ErodeOptions options;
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
    if (!TakeOption(code, optarg, options)) Fatal(ParameterError(code));
  }
  if (argc - optind < 2) ShowUsage(kUsage);
  if (argc - optind > 2) Fatal(std::string("Only INFILE and OUTFILE, not ").append(argv[optind + 2]).append("!"));
  options.infile = argv[optind];
  options.output.outfile = argv[optind + 1];
  return options;
}

ErodeOptions CheckErodeOptions(ErodeOptions options) {
  Options& output = options.output;
  if (const std::string_view problem = TilesProblem(output); !problem.empty()) Fatal(problem);
  // A name without a map's ending is the family's map, as kolmview reads it.
  if (!FormatFromName(options.infile, options.input_format)) options.input_format = MapFormat::kKlm;
  if (output.tile_block) {
    output.format = output.tile_format;
  } else if (!FormatFromName(output.outfile, output.format) || !IsWrittenAlone(output.format)) {
    Fatal("Unknown OUTFILE format: use .png, .r16, .raw, .tif, .exr or .klm!");
  }
  output.threads = WorkerThreads(output.threads);
  return options;
}

void CheckTilesWithin(const Options& output, int map_width, int map_height) {
  const int64_t side = output.tile_size;
  const int64_t last_column = output.one_tile ? output.tile_column : output.last_column;
  const int64_t last_row = output.one_tile ? output.tile_row : output.last_row;
  if ((output.one_tile || output.tile_block) &&
      ((last_column + 1) * side + 1 > map_width || (last_row + 1) * side + 1 > map_height))
    Fatal("The tiles do not lie within INFILE's map!");
}

Plan PlanErosion(ErodeOptions& options, int map_width, int map_height, const MapUnits& units) {
  Options& output = options.output;
  output.width = map_width;
  output.height = map_height;
  output.units = units;
  if (options.height_range_given) {
    output.units.low = options.hints.units.low;
    output.units.high = options.hints.units.high;
  }
  if (!output.depth_given) output.depth = DefaultDepth(output.format);
  CheckTilesWithin(output, map_width, map_height);
  const bool tiled = output.one_tile || output.tile_block;
  const std::string_view problem =
      FitProblem(output.format, output.depth, tiled ? output.tile_size + 1 : map_width, tiled ? output.tile_size + 1 : map_height);
  if (!problem.empty()) Fatal(problem);
  return {output, PlanJobs(output)};
}
