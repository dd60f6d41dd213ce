/*
 * Adds one shared set of rows to a tool's getopt_long table and turns their values into Options. A
 * tool parses with the joined table, asks IsOutputOption whether a code belongs here, and passes
 * those that do to TakeOutputOption. That stores the value through TakeValue, and builds the
 * message for a refused one from the same rows.
 */
#include "world/output_options.h"

#include <cassert>
#include <iterator>

#include "erosion/erosion_options.h"
#include "kit/long_options.h"
#include "kit/ordered_work.h"
#include "maps/map_options.h"

namespace {

// The codes run on without gaps, from 2048 for kDepth to 2054 for kMasks; a new one goes before
// kEnd, which bounds the range.
enum Code : int { kDepth = kFirstOutputOption, kThreads, kTileSize, kTile, kTiles, kTileFormat, kMasks, kEnd };
static_assert(kFirstErosionOption < kFirstOutputOption);

constexpr struct option kRows[] = {
    {"depth", required_argument, nullptr, kDepth},
    {"threads", required_argument, nullptr, kThreads},
    {"tile-size", required_argument, nullptr, kTileSize},
    {"tile", required_argument, nullptr, kTile},
    {"tiles", required_argument, nullptr, kTiles},
    {"tile-format", required_argument, nullptr, kTileFormat},
    {"masks", required_argument, nullptr, kMasks},
    {nullptr, 0, nullptr, 0},
};
// Seven options and the closing row make 8, as 2055 - 2048 + 1 does: a code added without its row
// does not compile.
static_assert(std::size(kRows) == kEnd - kFirstOutputOption + 1);

// False means refused, but options may have changed by then: the given flags are set before
// parsing, and an empty masks folder is stored first.
bool TakeValue(int code, std::string_view value, Options& options) {
  switch (code) {
    case kDepth:
      options.depth_given = true;
      return ParseDepth(value, options.depth);
    case kThreads:
      return ParseThreads(value, options.threads);
    case kTileSize:
      return TakeTileOption(TileOption::kTileSize, value, options.tiles);
    case kTile:
      return TakeTileOption(TileOption::kTile, value, options.tiles);
    case kTiles:
      return TakeTileOption(TileOption::kTiles, value, options.tiles);
    case kTileFormat:
      options.tile_format_given = true;
      return ParseTileFormat(value, options.tile_format);
    case kMasks:
      options.masks = value;
      return !value.empty();
  }
  return false;
}

}  // namespace

std::vector<struct option> WithOutputOptions(const struct option* table) {
  std::vector<struct option> all;
  // The tool's closing row is left out, as getopt_long would stop there and miss the rows added
  // after it; the one in kRows ends the joined table.
  for (const struct option* entry = table; entry->name != nullptr; ++entry) {
    assert(entry->val < kFirstOutputOption);
    all.push_back(*entry);
  }
  all.insert(all.end(), std::begin(kRows), std::end(kRows));
  return all;
}

std::string OutputDepthUsage() { return "  --depth D              " + DepthHelp(); }

std::vector<std::string> OutputTilesUsage(std::string_view tile_file) {
  return {
      "  --threads N            1..1024 (default every core)",
      "  --tile-size T          tiles of (T+1)x(T+1) samples, T in 1..65536",
      "  --tile C,R             the tile in column C, row R (0..65535) into " + std::string(tile_file),
      "  --tiles C0..C1,R0..R1  a block of tiles, and mosaic.vrt, into the folder",
      "  --tile-format F        " + TileFormatHelp(Options{}.tile_format),
  };
}

std::vector<std::string> OutputMasksUsage() {
  return {
      "  --masks DIR            the erosion's masks into DIR: flow, deposition, wear,",
      "                         slope, curvature and wetness, as the map or its tiles",
  };
}

bool IsOutputOption(int code) { return code >= kFirstOutputOption && code < kEnd; }

std::string TakeOutputOption(int code, std::string_view value, Options& options) {
  assert(IsOutputOption(code));
  if (TakeValue(code, value, options)) return {};
  return OptionValueError(kRows, code);
}
