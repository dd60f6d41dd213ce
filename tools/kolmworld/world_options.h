// kolmworld's command line: its options, read and checked, for the world's
// planning.
#ifndef KOLM_TOOLS_KOLMWORLD_WORLD_OPTIONS_H_
#define KOLM_TOOLS_KOLMWORLD_WORLD_OPTIONS_H_

#include <string>
#include <string_view>
#include <vector>

#include "kit/long_options.h"
#include "world/world_plan.h"

// The usage text, for --help and for a command line without [outfile].
std::vector<std::string_view> WorldUsage();

using WorldCommand = ReadCommand<Options>;

// GNU options in any order, then the one [outfile].
WorldCommand ParseOptions(int argc, char** argv);

// The message of the first combination that cannot be made, before any
// file is looked at, or empty; the max height, the threads and the format
// are resolved.
std::string CheckOptions(Options& options);

#endif  // KOLM_TOOLS_KOLMWORLD_WORLD_OPTIONS_H_
