/*
 * Turns kolmworld's command line into the Options its plan is made from. ParseOptions hands each
 * option to the erosion's, the output's or this tool's own taker by its code, and stops at the
 * first value refused. CheckOptions then judges the options together and fills in those that
 * depend on others: erosion model and seed, format, depth, top height, threads and CRS. Its steps
 * build on one another, so their order matters, and it has to run before the jobs are planned.
 */
#include "tools/kolmworld/world_options.h"

#include <getopt.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "erosion/erosion_options.h"
#include "kit/long_options.h"
#include "kit/parse_number.h"
#include "kit/ordered_work.h"
#include "maps/map_options.h"
#include "world/output_options.h"

namespace {

// The usage text: the lines of the maps written from the world's table, the
// erosion's between its head and tail.
std::vector<std::string_view> UsageLines() {
  // These four are static because the usage is returned as views into their text; as plain locals
  // they would be gone when the caller prints it.
  static const std::string depth = OutputDepthUsage();
  static const std::vector<std::string> tiles = OutputTilesUsage("[outfile]");
  static const std::string outfile = "[outfile] ends in " + WrittenEndings();
  static const std::vector<std::string> masks = OutputMasksUsage();
  std::vector<std::string_view> head = {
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
    depth,
    "  --method M             noise, ridged or midpoint (default noise)",
    "  --warp W               bend the noise's forms by up to about W samples, 0..4096",
  };
  head.insert(head.end(), tiles.begin(), tiles.end());
  head.insert(head.end(), {
    "  --cell-size M          metres between samples (default 10)",
    "  --height-range LO..HI  metres of the lowest and top sample (default 0..2000)",
    "  --srs S                the CRS, as GDAL takes it (default a local grid)",
    "  --origin X,Y           where the north-west sample lies in it (default 0,0)",
    "  --erode                erode the noise as kolmerode does, seeded by --seed;",
    "                         with --size, tiles are cut from the map of that size;",
    "                         tiles without it erode by droplets (default there)",
  });
  std::vector<std::string_view> tail(masks.begin(), masks.end());
  tail.insert(tail.end(), {
    "  --help                 this text",
    "",
    outfile,
    "",
    "Example: kolmworld --size 4097x4097 terrain.png",
  });
  return WithErosionUsage(ErosionRows::kAfterNoise, head, tail);
}

enum OptionCode : int {
  kSize = 256, kSeed, kRoughness, kMaxHeight, kMethod, kCellSize, kHeightRange, kSrs, kOrigin, kErode, kWarp, kHelp,
};
// ParseOptions tells the takers apart by code alone, so this tool's codes must end before the
// erosion's begin. The check looks at kHelp only, which therefore has to stay the last of the
// enum.
static_assert(kHelp < kFirstErosionOption);

// The row of nulls ends the table, as getopt_long expects; ParseOptions joins the output and
// erosion options to these rows before reading.
constexpr struct option kLongOptions[] = {
    {"size", required_argument, nullptr, kSize},
    {"seed", required_argument, nullptr, kSeed},
    {"roughness", required_argument, nullptr, kRoughness},
    {"max-height", required_argument, nullptr, kMaxHeight},
    {"method", required_argument, nullptr, kMethod},
    {"cell-size", required_argument, nullptr, kCellSize},
    {"height-range", required_argument, nullptr, kHeightRange},
    {"srs", required_argument, nullptr, kSrs},
    {"origin", required_argument, nullptr, kOrigin},
    {"erode", no_argument, nullptr, kErode},
    {"warp", required_argument, nullptr, kWarp},
    {"help", no_argument, nullptr, kHelp},
    {nullptr, 0, nullptr, 0},
};

// Looks the code up in this tool's own table, so it is for the codes of OptionCode. CheckOptions
// uses it too, so that a value refused late reads like one refused at once.
std::string ParameterError(int code) { return OptionValueError(kLongOptions, code); }

// One option and its value; false when the value is not accepted.
bool TakeOption(int code, std::string_view value, Options& options) {
  // Not initialised: it is read only after ParseNumber has returned true.
  uint64_t number;
  switch (code) {
    case kSize:
      // A given 1025x1025 equals the default size, so the flag is what tells them apart:
      // CheckOptions takes only a given size as the edges of a tiled world.
      options.size_given = true;
      return ParseSize(value, options.width, options.height);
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
      if (!ParseNumber(value, 1, DepthTop(Depth::k16), number)) return false;
      options.max_height = static_cast<int64_t>(number);
      return true;
    case kMethod:
      if (value == "noise") options.method = Method::kNoise;
      else if (value == "midpoint") options.method = Method::kMidpoint;
      else if (value == "ridged") options.method = Method::kRidged;
      else return false;
      return true;
    case kCellSize:
      return ParseCellSize(value, options.units.cell_size);
    case kHeightRange:
      return ParseHeightRange(value, options.units.low, options.units.high);
    case kSrs:
      // Kept as typed for now; CheckOptions replaces it with the WKT made from it.
      options.units.srs = value;
      return !value.empty();
    case kOrigin:
      // The bound is on the magnitude, so -1e12 is accepted and 2e12 is not.
      return ParseRealPair(value, ",", options.units.origin_x, options.units.origin_y) &&
             std::abs(options.units.origin_x) <= 1e12 && std::abs(options.units.origin_y) <= 1e12;
    case kErode:
      options.erode = true;
      return true;
    case kWarp: {
      double warp;
      // Checked as a double in a local, so a refused value leaves options.warp as it was; 0 and
      // 4096 are both accepted.
      if (!ParseReal(value, warp) || warp < 0 || warp > 4096) return false;
      options.warp = static_cast<float>(warp);
      return true;
    }
  }
  return false;
}

}  // namespace

std::vector<std::string_view> WorldUsage() { return UsageLines(); }

WorldCommand ParseOptions(int argc, char** argv) {
  WorldCommand command;
  Options& options = command.options;
  // No variable holds the joined table, so nothing after this statement may rely on a pointer into
  // it.
  const GivenOptions given = ReadLongOptions(
      argc, argv, WithErosionOptions(ErosionRows::kAfterNoise, WithOutputOptions(kLongOptions).data()).data(), kHelp);
  for (const auto& [code, value] : given.options) {
    // Only remembered here, since --erode may come later on the command line; CheckOptions refuses
    // erosion options without it once all are read.
    options.erosion_given |= IsErosionOption(code);
    // The three takers report differently: the erosion's and the output's return a message, empty
    // when all is well, while TakeOption returns a bool that is turned into one here.
    command.error = IsErosionOption(code)  ? TakeErosionOption(code, value, options.erosion)
                    : IsOutputOption(code) ? TakeOutputOption(code, value, options)
                    : TakeOption(code, value, options) ? std::string()
                                                       : ParameterError(code);
    if (!command.error.empty()) return command;
  }
  command.usage = EndOfOptions(given, argc, argv, 1, "Only one [outfile], not ", command.error);
  if (command.usage == UsageAsked::kNo && command.error.empty()) options.outfile = argv[given.operands];
  return command;
}

// Returns the first problem found, or an empty string. The options are changed on the way, so
// after a message they may be only partly resolved.
std::string CheckOptions(Options& options) {
  const bool tiled = Tiled(options.tiles);
  if (const std::string_view problem = TilesProblem(options); !problem.empty()) return std::string(problem);
  // An eroded world may have edges: then its tiles lie within them.
  if (tiled && options.size_given && !options.erode) return "--size and --tile-size exclude each other!";
  if (options.size_given && !TilesWithin(options, options.width, options.height))
    return "The tiles do not lie within --size!";
  if (tiled && options.method == Method::kMidpoint)
    return "Tiles need --method noise: midpoint displacement grows a whole map at once!";
  if (options.erosion_given && !options.erode) return ErosionOptionNames(ErosionRows::kAfterNoise) + " --erode!";
  if (options.erode && options.method == Method::kMidpoint) return "--erode needs --method noise or ridged!";
  // A world of tiles without --size has no edges. A single map has them even without --size, since
  // its default size applies.
  const bool unbounded = tiled && !options.size_given;
  // Has to come before the tests below, which judge the model chosen here and not just one given
  // by name.
  ChooseErosionModel(!unbounded, options.erosion);
  if (std::string problem = ErosionModelProblem(ErosionRows::kAfterNoise, options.erosion); !problem.empty()) return problem;
  if (options.erode && options.erosion.model == ErosionModel::kLandscape && unbounded)
    return "--model landscape needs --size: drainage reaches the whole map!";
  if (options.erode)
    if (const std::string_view problem = ErosionSizeProblem(options.erosion, options.width, options.height);
        !problem.empty())
      return std::string(problem);
  if (!options.masks.empty() && !options.erode) return "--masks needs --erode!";
  if (!options.masks.empty() && tiled && !options.size_given)
    return "--masks needs --size with tiles: drainage reaches the whole map!";
  if (options.warp > 0 && options.method == Method::kMidpoint) return "--warp needs --method noise or ridged!";
  // One --seed thus drives both the noise and its erosion, whatever seed the erosion options held
  // before.
  options.erosion.seed = options.seed;
  // With a tile block the format comes from tile_format and the ending of outfile is not checked;
  // otherwise it follows from the name.
  if (options.tiles.block) {
    options.format = options.tile_format;
  } else if (std::string problem = OutfileFormatProblem(options.outfile, "[outfile]", options.format);
             !problem.empty()) {
    return problem;
  }
  // The format must be settled by now, as the default depth depends on it, and the top height in
  // turn on the depth.
  if (!options.depth_given) options.depth = DefaultDepth(options.format);
  // Negative means that --max-height was not given, as the option accepts nothing below 1. At
  // depth 8 the height then becomes 255, while a given 300, which TakeOption let through, is
  // refused on the next line.
  if (options.max_height < 0) options.max_height = DepthTop(options.depth);
  if (options.max_height > DepthTop(options.depth)) return ParameterError(kMaxHeight);
  options.threads = WorkerThreads(options.threads);
  // Asked only now, so that it judges the format, depth and thread count the run will use.
  if (const std::string_view problem = MapsFitProblem(options); !problem.empty()) return std::string(problem);
  std::string wkt;
  // An empty srs skips the conversion and stays empty, which leaves the map in the local grid.
  if (!options.units.srs.empty() && !SrsToWkt(options.units.srs, wkt)) return ParameterError(kSrs);
  options.units.srs = wkt;
  return {};
}
