/*
 * Turns the words after the positional arguments into one ExportOptions, in a single pass from
 * left to right. ParseExportOptions finds each option's name and value and looks the name up in
 * kValueOptions; TakeValue parses the value, or hands names it has no branch for to TakeMapValue.
 * The first failure sets error and ends the pass, so the other fields count only while error is
 * empty.
 */
#include "exporter/export_options.h"

#include "kit/ordered_work.h"
#include "kit/parse_number.h"
#include "maps/map_options.h"

namespace {

// Cuts off one number per axis: the first two must end at a comma, the third takes all that is
// left. So "1,1" fails at the second axis for want of a comma, and "1,1,1,1" at the third, where
// "1,1" is no number.
bool ReadScale(std::string_view text, float (&scale)[3]) {
  for (int axis = 0; axis < 3; ++axis) {
    const size_t comma = axis < 2 ? text.find(',') : text.size();
    if (comma == std::string_view::npos) return false;
    if (!ParseReal(text.substr(0, comma), scale[axis]) || scale[axis] == 0) return false;
    // The last number has no comma after it, and remove_prefix may not go past the view's end.
    text.remove_prefix(comma == text.size() ? comma : comma + 1);
  }
  return true;
}


// The values of the options that only a map takes.
bool TakeMapValue(std::string_view name, std::string_view value, ExportOptions& options) {
  if (options.map_option.empty()) options.map_option = name;
  MapUnits& units = options.hints.units;
  if (name == "--cell-size") {
    options.cell_size_given = true;
    return ParseCellSize(value, units.cell_size);
  }
  if (name == "--height-range") {
    options.height_range_given = true;
    return ParseHeightRange(value, units.low, units.high);
  }
  if (name == "--size") return ParseSize(value, options.hints.width, options.hints.height);
  if (name == "--tile-size") return TakeTileOption(TileOption::kTileSize, value, options.tiles);
  if (name == "--tile") return TakeTileOption(TileOption::kTile, value, options.tiles);
  if (name == "--tiles") return TakeTileOption(TileOption::kTiles, value, options.tiles);
  // What is left is --threads: a name added to kValueOptions without a branch here or in TakeValue
  // would be parsed as a thread count.
  return ParseThreads(value, options.threads);
}

// Each option's value, checked; false when it does not fit.
bool TakeValue(std::string_view name, std::string_view value, ExportOptions& options) {
  if (name == "--texture") {
    options.texture = value;
    options.relief = value == kReliefTexture;
    if (options.relief && options.map_option.empty()) options.map_option = "--texture relief";
    return !value.empty();
  }
  if (name == "--solid") {
    options.solid = true;
    return ParseReal(value, options.solid_depth) && options.solid_depth > 0;
  }
  if (name == "--scale") return ReadScale(value, options.scale);
  if (name != "--max-error") return TakeMapValue(name, value, options);
  options.simplify = true;
  return ParseReal(value, options.max_error) && options.max_error >= 0;
}

constexpr std::string_view kValueOptions[] = {"--texture",   "--solid",     "--scale", "--max-error", "--cell-size",
                                              "--height-range", "--size", "--tile-size", "--tile",  "--tiles",
                                              "--threads"};

}  // namespace

bool IsHelpOption(std::string_view word) { return word == "--help"; }

ExportOptions ParseExportOptions(const std::vector<std::string>& words) {
  ExportOptions options;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string_view word = words[i];
    // --help has been answered before the options are read.
    if (word.empty() || word[0] != '-' || IsHelpOption(word)) continue;
    const size_t equals = word.find('=');
    const std::string_view name = word.substr(0, equals);
    bool known = false;
    for (const std::string_view option : kValueOptions) known = known || option == name;
    if (!known) {
      options.error = "Unknown option " + std::string(word) + "!";
      return options;
    }
    std::string_view value;
    if (equals != std::string_view::npos) {
      value = word.substr(equals + 1);
    } else if (i + 1 < words.size()) {
      // The next word is the value even when it begins with a dash, so that "--scale -1,1,1"
      // works. After the last word the value stays empty, and a lone "--solid" is refused for it.
      value = words[++i];
    }
    if (!TakeValue(name, value, options)) {
      options.error = std::string(name) + " parameter error!";
      return options;
    }
  }
  return options;
}
