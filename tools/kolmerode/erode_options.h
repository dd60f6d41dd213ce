// kolmerode's command line: the erosion's parameters, the input and how
// to read it, and the maps to write, as kolmworld's options describe them.
#ifndef KOLM_TOOLS_KOLMERODE_ERODE_OPTIONS_H_
#define KOLM_TOOLS_KOLMERODE_ERODE_OPTIONS_H_

#include <string>

#include "erosion/erode_map.h"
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

// GNU options in any order, then INFILE and OUTFILE. --help shows the usage
// and ends with 0; fewer than two names show it and end with 1; a word that
// is no option, or a value that is not accepted, ends the tool with its
// message.
ErodeOptions ParseErodeOptions(int argc, char** argv);

// Every combination that cannot be made ends the tool here, before any file
// is looked at; the threads and the formats are resolved.
ErodeOptions CheckErodeOptions(ErodeOptions options);

// A tile that does not lie within a map of that size ends the tool.
void CheckTilesWithin(const Options& output, int map_width, int map_height);

// The output's size, depth and units from the map read (its window
// starting at the map's sample (0, 0) when only a window was read), then
// the maps to write: a tile that does not lie within the map ends the tool.
Plan PlanErosion(ErodeOptions& options, int map_width, int map_height, const MapUnits& units);

#endif  // KOLM_TOOLS_KOLMERODE_ERODE_OPTIONS_H_
