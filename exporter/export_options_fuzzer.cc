// ParseExportOptions must never crash on any words, and what it accepts
// must be within the options' bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "exporter/export_options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Words apart at each zero byte, as the shell gives them.
  std::vector<std::string> words(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) words.emplace_back();
    else words.back() += static_cast<char>(data[i]);
  }
  const ExportOptions o = ParseExportOptions(words);
  if (!o.error.empty()) return 0;
  const MapUnits& units = o.hints.units;
  const TileChoice& tiles = o.tiles;
  const bool within = units.cell_size >= 1e-3 && units.cell_size <= 1e5 && units.low < units.high &&
                      tiles.first_column <= tiles.last_column && tiles.first_row <= tiles.last_row && tiles.size >= 0 &&
                      o.threads >= 0 && o.threads <= 1024 && (!o.solid || o.solid_depth > 0) && o.max_error >= 0 &&
                      o.scale[0] != 0 && o.scale[1] != 0 && o.scale[2] != 0;
  if (!within) std::abort();
  return 0;
}
