// The options of the maps a run writes, one table for every tool that
// writes a world's maps: their rows of a getopt_long table, their lines of
// the usage text and their values into Options.
#ifndef KOLM_WORLD_OUTPUT_OPTIONS_H_
#define KOLM_WORLD_OUTPUT_OPTIONS_H_

#include <getopt.h>

#include <string>
#include <string_view>
#include <vector>

#include "world/world_plan.h"

// The codes of the rows lie from kFirstOutputOption on, above the
// erosion's; a tool's own codes lie below both.
constexpr int kFirstOutputOption = 2048;

// A tool's getopt_long table (ended by a row of zeros) with the rows.
std::vector<struct option> WithOutputOptions(const struct option* table);

// The usage line of --depth, and those of --threads and the tiles in the
// order of the table, --tile's naming the file that one tile goes into.
std::string OutputDepthUsage();
std::vector<std::string> OutputTilesUsage(std::string_view tile_file);

// The usage lines of --masks.
std::vector<std::string> OutputMasksUsage();

bool IsOutputOption(int code);

// The value of an output option into options: its message when it is not
// accepted, else empty.
std::string TakeOutputOption(int code, std::string_view value, Options& options);

#endif  // KOLM_WORLD_OUTPUT_OPTIONS_H_
