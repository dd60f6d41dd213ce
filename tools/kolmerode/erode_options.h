// kolmerode's command line: the erosion's parameters, the input and how
// to read it, and the maps to write, as kolmworld's options describe them.
#ifndef KOLM_TOOLS_KOLMERODE_ERODE_OPTIONS_H_
#define KOLM_TOOLS_KOLMERODE_ERODE_OPTIONS_H_

#include <string>
#include <string_view>
#include <vector>

#include "erosion/erode_map.h"
#include "kit/long_options.h"
#include "maps/map_reader.h"
#include "world/world_plan.h"

struct ErodeOptions {
  std::string infile;
  MapFormat input_format = MapFormat::kKlm;
  ReadHints hints;
  bool height_range_given = false;
  ErosionParams params;
  // The output: its name, format, depth (its format's unless given), the
  // threads and the tiles.
  Options output;
};

// The usage text, for --help and for a command line without both names.
std::vector<std::string_view> ErodeUsage();

using ErodeCommand = ReadCommand<ErodeOptions>;

// GNU options in any order, then INFILE and OUTFILE.
ErodeCommand ParseErodeOptions(int argc, char** argv);

// The message of the first combination that cannot be made, before any
// file is looked at, or empty; the threads and the formats are resolved.
std::string CheckErodeOptions(ErodeOptions& options);

// The message when a tile does not lie within a map of that size, or empty.
std::string_view TilesOutsideProblem(const Options& output, int map_width, int map_height);

// The output's size, depth and units from the map read (its window
// starting at the map's sample (0, 0) when only a window was read), then
// the maps to write into plan: the message of a tile that does not lie
// within the map or of a map its format cannot hold, or empty.
std::string_view PlanErosion(ErodeOptions& options, int map_width, int map_height, const MapUnits& units,
                             Plan& plan);

#endif  // KOLM_TOOLS_KOLMERODE_ERODE_OPTIONS_H_
