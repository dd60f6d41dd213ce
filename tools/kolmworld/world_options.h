// kolmworld's command line: the options, checked, and the maps they ask
// for, each a job with its name, format, size and place in the world.
#ifndef KOLM_TOOLS_KOLMWORLD_WORLD_OPTIONS_H_
#define KOLM_TOOLS_KOLMWORLD_WORLD_OPTIONS_H_

#include <getopt.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "world/world_plan.h"

// GNU options in any order, then the one [outfile]. --help shows the usage
// and ends with 0; no [outfile] shows it and ends with 1; a word that is no
// option, or a value that is not accepted, ends the tool with its message.
Options ParseOptions(int argc, char** argv);

// Every combination that cannot be made ends the tool here, before any
// file is looked at. The max height, the threads and the format are
// resolved.
Options CheckOptions(Options options);

#endif  // KOLM_TOOLS_KOLMWORLD_WORLD_OPTIONS_H_
