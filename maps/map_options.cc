/*
 * Turns the text of command-line options into checked values, with false for text that is not
 * accepted. The tile options are checked in two stages: TakeTileOption stores each one as it is
 * met, and TileChoiceProblem judges the combination once all are in, since they may come in any
 * order. Ranges are checked on wide integers before the values are cast down to the callers'
 * types.
 */
#include "maps/map_options.h"

#include <cassert>
#include <cmath>

#include "kit/parse_number.h"

namespace {

// The bounds go to ParsePair, so both casts below fit. A range of one tile, such as 2..2, is
// accepted; 3..0 is not.
bool ParseTileRange(std::string_view text, uint32_t& first, uint32_t& last) {
  uint64_t a, b;
  if (!ParsePair(text, "..", 0, kMaxTileIndex, a, b) || a > b) return false;
  first = static_cast<uint32_t>(a);
  last = static_cast<uint32_t>(b);
  return true;
}

}  // namespace

// The range is tested on the value already stored, so a refused number can remain in cell_size. A
// NaN fails both comparisons.
bool ParseCellSize(std::string_view text, double& cell_size) {
  return ParseReal(text, cell_size) && cell_size >= 1e-3 && cell_size <= 1e5;
}

bool ParseHeightRange(std::string_view text, double& low, double& high) {
  return ParseRealPair(text, "..", low, high) && low < high && std::abs(low) <= 1e7 && std::abs(high) <= 1e7;
}

bool ParseSize(std::string_view text, int& width, int& height) {
  uint64_t w, h;
  // Any X in the text makes X the separator. In "5xX5" the left part is then "5x", which is no
  // number, so mixed separators are refused.
  const std::string_view separator = text.find('X') != std::string_view::npos ? "X" : "x";
  if (!ParsePair(text, separator, 2, kMaxMapSide, w, h)) return false;
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  return true;
}

bool ParseTileSize(std::string_view text, int& tile_size) {
  uint64_t number;
  if (!ParseNumber(text, 1, kMaxTileSize, number)) return false;
  tile_size = static_cast<int>(number);
  return true;
}

bool ParseTile(std::string_view text, uint32_t& column, uint32_t& row) {
  uint64_t c, r;
  if (!ParsePair(text, ",", 0, kMaxTileIndex, c, r)) return false;
  column = static_cast<uint32_t>(c);
  row = static_cast<uint32_t>(r);
  return true;
}

bool ParseTileBlock(std::string_view text, uint32_t& first_column, uint32_t& last_column, uint32_t& first_row,
                    uint32_t& last_row) {
  // Only the first comma splits the text; a further one ends up in the rows' part and makes it
  // fail. The columns may already be stored when the rows are refused.
  const size_t comma = text.find(',');
  return comma != std::string_view::npos && ParseTileRange(text.substr(0, comma), first_column, last_column) &&
         ParseTileRange(text.substr(comma + 1), first_row, last_row);
}

// The flag is set before the text is parsed, so after a false the choice is half changed and must
// not be used further.
bool TakeTileOption(TileOption option, std::string_view text, TileChoice& tiles) {
  switch (option) {
    case TileOption::kTileSize:
      return ParseTileSize(text, tiles.size);
    case TileOption::kTile:
      tiles.one_tile = true;
      return ParseTile(text, tiles.column, tiles.row);
    case TileOption::kTiles:
      tiles.block = true;
      return ParseTileBlock(text, tiles.first_column, tiles.last_column, tiles.first_row, tiles.last_row);
  }
  return false;
}

bool ParseTileFormat(std::string_view text, MapFormat& format) {
  for (const MapFormat tile : MapFormats()) {
    // The comparison is exact, so "TIF" is refused here although FormatFromName takes a .TIF name.
    if (IsTileFormat(tile) && text == TileFormatName(tile)) {
      format = tile;
      return true;
    }
  }
  return false;
}

std::string DepthHelp() { return "8, 16 or 32f (default " + DefaultDepths() + ")"; }

std::string TileFormatHelp(MapFormat default_format) {
  return TileFormatNames(default_format) + ", the block's files (default " +
         std::string(TileFormatName(default_format)) + ")";
}

bool ParseDepth(std::string_view text, Depth& depth) {
  if (text == "8") depth = Depth::k8;
  else if (text == "16") depth = Depth::k16;
  else if (text == "32f") depth = Depth::k32f;
  else return false;
  return true;
}

std::string_view TileChoiceProblem(const TileChoice& tiles) {
  // Exclusion comes first, so giving both options without a size reports the clash. A size of 0
  // can stand for "not given" because ParseTileSize refuses 0.
  if (tiles.one_tile && tiles.block) return "--tile and --tiles exclude each other!";
  if (Tiled(tiles) && tiles.size == 0) return "--tile and --tiles need --tile-size!";
  if (!Tiled(tiles) && tiles.size != 0) return "--tile-size needs --tile or --tiles!";
  return {};
}

int64_t BlockTiles(const TileChoice& tiles) {
  assert(tiles.first_column <= tiles.last_column && tiles.first_row <= tiles.last_row);
  // The sides are widened to 64 bits because the largest block, 65536 by 65536 tiles, is 2^32, one
  // more than 32 bits hold. For 0..1,4..5 the count is 2 * 2 = 4.
  return (int64_t{tiles.last_column} - tiles.first_column + 1) * (int64_t{tiles.last_row} - tiles.first_row + 1);
}
