/*
 * Turns kolmerode's command line into settled options and, once the input's size is known, into
 * the plan of the maps to write. The three steps share one ErodeOptions and run in order:
 * ParseErodeOptions fills it from the words, CheckErodeOptions settles the model, the formats and
 * the threads, and PlanErosion adds the map's size, units and depth. Each step reports the first
 * problem it meets as a message, and an empty message lets the next step run.
 */
#include "tools/kolmerode/erode_options.h"

#include <getopt.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "erosion/erosion_options.h"
#include "kit/long_options.h"
#include "kit/ordered_work.h"
#include "maps/map_options.h"
#include "world/output_options.h"

namespace {

// The usage text: the erosion's lines between its head and tail, which
// opens with the lines of the maps written from the world's table.
std::vector<std::string_view> UsageLines() {
  // The lines handed back are views, so the texts built at run time are static: as plain locals
  // they would be gone when the caller prints them.
  static const std::string depth = OutputDepthUsage();
  static const std::vector<std::string> tiles = OutputTilesUsage("OUTFILE");
  static const std::vector<std::string> masks = OutputMasksUsage();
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
  // The depth's line opens the tail, straight after the erosion's rows; the tests look for it at
  // index 17, behind six head lines and eleven rows.
  std::vector<std::string_view> tail = {depth};
  tail.insert(tail.end(), tiles.begin(), tiles.end());
  tail.insert(tail.end(), masks.begin(), masks.end());
  tail.insert(tail.end(), {
    "  --size WxH             the size of a raw INFILE (default the square)",
    "  --cell-size M          metres between samples of an INFILE without units",
    "  --height-range LO..HI  metres of its lowest and top sample (default 0..2000)",
    "  --help                 this text",
    "",
    files,
    "an INFILE without a map's ending is the family's map of 64000 bytes",
    "",
    "Example: kolmerode --thermal 35 terrain.tif eroded.tif",
  });
  return WithErosionUsage(ErosionRows::kAll, head, tail);
}

enum OptionCode : int { kSize = 256, kCellSize, kHeightRange, kHelp };
// The code alone decides which parser takes an option, so this tool's codes, 256 to 259, have to
// end before the erosion's begin.
static_assert(kHelp < kFirstErosionOption);

constexpr struct option kLongOptions[] = {
    {"size", required_argument, nullptr, kSize},
    {"cell-size", required_argument, nullptr, kCellSize},
    {"height-range", required_argument, nullptr, kHeightRange},
    {"help", no_argument, nullptr, kHelp},
    {nullptr, 0, nullptr, 0},
};

std::string ParameterError(int code) { return OptionValueError(kLongOptions, code); }

// False means a value that does not parse, or a code without a case here; the caller turns it into
// the option's parameter error.
bool TakeOption(int code, std::string_view value, ErodeOptions& options) {
  switch (code) {
    case kSize:
      return ParseSize(value, options.hints.width, options.hints.height);
    case kCellSize:
      return ParseCellSize(value, options.hints.units.cell_size);
    case kHeightRange:
      // Raised even for a range that fails to parse: the error then ends the command before
      // PlanErosion looks at the flag.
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
  const GivenOptions given = ReadLongOptions(
      argc, argv, WithErosionOptions(ErosionRows::kAll, WithOutputOptions(kLongOptions).data()).data(), kHelp);
  // Options are taken in the order given, so the last of a repeated one holds: --model landscape
  // --model droplets ends as droplets. The first error returns at once, with infile still empty.
  for (const auto& [code, value] : given.options) {
    command.error = IsErosionOption(code)  ? TakeErosionOption(code, value, options.params)
                    : IsOutputOption(code) ? TakeOutputOption(code, value, options.output)
                    : TakeOption(code, value, options) ? std::string()
                                                       : ParameterError(code);
    if (!command.error.empty()) return command;
  }
  command.usage = EndOfOptions(given, argc, argv, 2, "Only INFILE and OUTFILE, not ", command.error);
  // Without a usage request or an error there are exactly two operands, the first at index
  // given.operands, so both reads stay within argv.
  if (command.usage == UsageAsked::kNo && command.error.empty()) {
    options.infile = argv[given.operands];
    options.output.outfile = argv[given.operands + 1];
  }
  return command;
}

std::string CheckErodeOptions(ErodeOptions& options) {
  Options& output = options.output;
  if (const std::string_view problem = TilesProblem(output); !problem.empty()) return std::string(problem);
  // The model has to be chosen before the check that follows, which judges the other parameters by
  // it: --droplets 2 without --model droplets becomes the landscape and is refused.
  ChooseErosionModel(true, options.params);
  if (std::string problem = ErosionModelProblem(ErosionRows::kAll, options.params); !problem.empty()) return problem;
  // A name without a map's ending is the family's map, as kolmview reads it.
  if (!FormatFromName(options.infile, options.input_format)) options.input_format = MapFormat::kKlm;
  // A block of tiles takes its format from tile_format, so its OUTFILE needs no ending: with
  // --tiles the name t passes, while b.jpg for a single map is refused.
  if (output.tiles.block) {
    output.format = output.tile_format;
  } else if (std::string problem = OutfileFormatProblem(output.outfile, "OUTFILE", output.format);
             !problem.empty()) {
    return problem;
  }
  output.threads = WorkerThreads(output.threads);
  // The reader gets the resolved count, not the one typed, so this copy has to follow the line
  // above.
  options.hints.threads = output.threads;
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
  // A range from the command line replaces the map's own lowest and top heights; its other units
  // stay as read.
  if (options.height_range_given) {
    output.units.low = options.hints.units.low;
    output.units.high = options.hints.units.high;
  }
  // The default goes by the output's format, so CheckErodeOptions must have settled that before
  // this runs.
  if (!output.depth_given) output.depth = DefaultDepth(output.format);
  std::string_view problem = TilesOutsideProblem(output, map_width, map_height);
  if (problem.empty()) problem = MapsFitProblem(output);
  // Each check runs only while no problem is known, which keeps the first message, and plan is
  // written only when there is none. The options keep the size, units and depth set above even
  // after a refusal.
  if (problem.empty()) plan = {output, PlanJobs(output)};
  return problem;
}
