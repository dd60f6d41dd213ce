// The options that follow kolmexport's three positional arguments, GNU
// style: "--name VALUE" or "--name=VALUE", in any order, the last of a name
// counting. Words after the third argument that are neither an option nor
// its value are ignored, as every tool of the family ignores extra
// arguments.
#ifndef KOLM_EXPORTER_EXPORT_OPTIONS_H_
#define KOLM_EXPORTER_EXPORT_OPTIONS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "maps/map_options.h"
#include "maps/map_reader.h"

struct ExportOptions {
  std::string texture;       // the PNG for the base colour; empty for none
  bool solid = false;
  float solid_depth = 0;     // below the lowest vertex, > 0
  float scale[3] = {1, 1, 1};  // nonzero
  bool simplify = false;
  float max_error = 0;       // in height units, >= 0
  std::string error;         // the message when the options are refused

  // The options of a map as [infile]; map_option names the first of them
  // given, empty for none.
  std::string map_option;
  bool relief = false;       // --texture relief: the map's relief picture
  ReadHints hints;           // --cell-size, --height-range, --size
  bool cell_size_given = false, height_range_given = false;
  TileChoice tiles;
  int threads = 0;           // 0: every core
};

// The word of --texture that asks for the map's relief picture.
constexpr std::string_view kReliefTexture = "relief";

// Whether the word asks for the usage text.
bool IsHelpOption(std::string_view word);

// Reads the arguments after the three positional ones.
ExportOptions ParseExportOptions(const std::vector<std::string>& words);

#endif  // KOLM_EXPORTER_EXPORT_OPTIONS_H_
