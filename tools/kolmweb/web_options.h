// kolmweb's command line: the map to read and how, where a map in the local
// grid lies, the bounds of the terrain's meshes, and OUTDIR.
#ifndef KOLM_TOOLS_KOLMWEB_WEB_OPTIONS_H_
#define KOLM_TOOLS_KOLMWEB_WEB_OPTIONS_H_

#include <string>
#include <string_view>
#include <vector>

#include "kit/long_options.h"
#include "maps/map_reader.h"
#include "web/placement.h"
#include "web/web_pyramid.h"

struct WebOptions {
  std::string infile;
  std::string outdir;
  MapFormat input_format = MapFormat::kKlm;
  ReadHints hints;
  bool height_range_given = false;
  LonLat place;  // of a map in the local grid: its north-west sample
  bool place_given = false;
  double max_error = 1;  // metres, at the finest level
  int threads = 0;       // 0: every core
  std::string viewer_libs;  // the folder CesiumJS and MapLibre are copied from
  PyramidOptions pyramid;
};

// The usage text, for --help and for a command line without both names.
std::vector<std::string_view> WebUsage();

using WebCommand = ReadCommand<WebOptions>;

// GNU options in any order, then INFILE and OUTDIR.
WebCommand ParseWebOptions(int argc, char** argv);

// The message of the first combination that cannot be made, before any
// file is looked at, or empty; the threads and the input's format are
// resolved.
std::string CheckWebOptions(WebOptions& options);

#endif  // KOLM_TOOLS_KOLMWEB_WEB_OPTIONS_H_
