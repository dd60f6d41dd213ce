#include "tools/kolmerode/erode_options.h"

#include <getopt.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "erosion/erosion_options.h"
#include "kit/long_options.h"
#include "kit/ordered_work.h"
#include "kit/parse_number.h"
#include "maps/map_options.h"

namespace {

// The usage text, its formats from the table of formats, the erosion's
// lines between its head and tail.
std::vector<std::string_view> UsageLines() {
  static const std::string depth = "  --depth D              " + DepthHelp();
  static const std::string tile_format = "  --tile-format F        " + TileFormatHelp(Options{}.tile_format);
  static const std::string files =
      "OUTFILE ends in " + WrittenEndings() + "; INFILE also in " + ReadOnlyEndings() + ", and";
  const std::string_view head[] = {
    "Kolm Erode v1.0",
    "Written by the kolm authors",
    "",
    "",
    "Usage: kolmerode [option...] INFILE OUTFILE",
    "",
  };
  const std::string_view tail[] = {
    depth,
    "  --threads N            1..1024 (default every core)",
    "  --tile-size T          tiles of (T+1)x(T+1) samples, T in 1..65536",
    "  --tile C,R             the tile in column C, row R (0..65535) into OUTFILE",
    "  --tiles C0..C1,R0..R1  a block of tiles, and mosaic.vrt, into the folder",
    tile_format,
    "  --size WxH             the size of a raw INFILE (default the square)",
    "  --cell-size M          metres between samples of an INFILE without units",
    "  --height-range LO..HI  metres of its lowest and top sample (default 0..2000)",
    "  --help                 this text",
    "",
    files,
    "an INFILE without a map's ending is the family's map of 64000 bytes",
    "",
    "Example: kolmerode --thermal 35 terrain.tif eroded.tif",
  };
  return WithErosionUsage(ErosionRows::kAll, head, tail);
}

enum OptionCode : int {
  kDepth = 256, kThreads, kTileSize, kTile, kTiles, kTileFormat, kSize, kCellSize, kHeightRange, kHelp,
};
static_assert(kHelp < kFirstErosionOption);

constexpr struct option kLongOptions[] = {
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

bool TakeOption(int code, std::string_view value, ErodeOptions& options) {
  Options& output = options.output;
  uint64_t number;
  switch (code) {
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
      return ParseSize(value, options.hints.width, options.hints.height);
    case kCellSize:
      return ParseCellSize(value, options.hints.units.cell_size);
    case kHeightRange:
      options.height_range_given = true;
      return ParseHeightRange(value, options.hints.units.low, options.hints.units.high);
  }
  return false;
}

}  // namespace

std::vector<std::string_view> ErodeUsage() { return UsageLines(); }

ErodeCommand ParseErodeOptions(int argc, char** argv) {
  ErodeCommand command;
  ErodeOptions& options = command.options;
  const GivenOptions given =
      ReadLongOptions(argc, argv, WithErosionOptions(ErosionRows::kAll, kLongOptions).data(), kHelp);
  for (const auto& [code, value] : given.options) {
    command.error = IsErosionOption(code) ? TakeErosionOption(code, value, options.params)
                                          : TakeOption(code, value, options) ? std::string() : ParameterError(code);
    if (!command.error.empty()) return command;
  }
  command.usage = EndOfOptions(given, argc, argv, 2, "Only INFILE and OUTFILE, not ", command.error);
  if (command.usage == UsageAsked::kNo && command.error.empty()) {
    options.infile = argv[given.operands];
    options.output.outfile = argv[given.operands + 1];
  }
  return command;
}

std::string CheckErodeOptions(ErodeOptions& options) {
  Options& output = options.output;
  if (const std::string_view problem = TilesProblem(output); !problem.empty()) return std::string(problem);
  // A name without a map's ending is the family's map, as kolmview reads it.
  if (!FormatFromName(options.infile, options.input_format)) options.input_format = MapFormat::kKlm;
  if (output.tile_block) {
    output.format = output.tile_format;
  } else if (std::string problem = OutfileFormatProblem(output.outfile, "OUTFILE", output.format);
             !problem.empty()) {
    return problem;
  }
  output.threads = WorkerThreads(output.threads);
  return {};
}

std::string_view TilesOutsideProblem(const Options& output, int map_width, int map_height) {
  return TilesWithin(output, map_width, map_height) ? "" : "The tiles do not lie within INFILE's map!";
}

std::string_view PlanErosion(ErodeOptions& options, int map_width, int map_height, const MapUnits& units,
                             Plan& plan) {
  Options& output = options.output;
  output.width = map_width;
  output.height = map_height;
  output.units = units;
  if (options.height_range_given) {
    output.units.low = options.hints.units.low;
    output.units.high = options.hints.units.high;
  }
  if (!output.depth_given) output.depth = DefaultDepth(output.format);
  std::string_view problem = TilesOutsideProblem(output, map_width, map_height);
  if (problem.empty()) problem = MapsFitProblem(output);
  if (problem.empty()) plan = {output, PlanJobs(output)};
  return problem;
}
