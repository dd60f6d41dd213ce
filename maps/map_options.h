// The option values by which the tools tell the map library what a map
// does not say (its cell size, its heights, a raw file's size) and which
// tiles of a world they mean, checked alike by every tool that takes them.
#ifndef KOLM_MAPS_MAP_OPTIONS_H_
#define KOLM_MAPS_MAP_OPTIONS_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "maps/map_file.h"

// Tiles of (T+1) x (T+1) samples, T up to kMaxTileSize; their columns and
// rows numbered from 0 to kMaxTileIndex.
constexpr int kMaxTileSize = 65536;
constexpr uint32_t kMaxTileIndex = 65535;
// A block of tiles holds at most this many.
constexpr int64_t kMaxBlockTiles = 65536;

// --cell-size M: metres, from a millimetre to a hundred kilometres.
bool ParseCellSize(std::string_view text, double& cell_size);

// --height-range LO..HI: metres, LO below HI, each within ten thousand
// kilometres.
bool ParseHeightRange(std::string_view text, double& low, double& high);

// --size WxH (or W X H), a map's or a raw file's: 2 to 65537 each way.
bool ParseSize(std::string_view text, int& width, int& height);

// --tile-size T, --tile C,R and --tiles C0..C1,R0..R1 (C0 <= C1, R0 <= R1).
bool ParseTileSize(std::string_view text, int& tile_size);
bool ParseTile(std::string_view text, uint32_t& column, uint32_t& row);
bool ParseTileBlock(std::string_view text, uint32_t& first_column, uint32_t& last_column, uint32_t& first_row,
                    uint32_t& last_row);

// The tiles a command line asks for: one tile, a block of tiles, or none
// for the whole map.
struct TileChoice {
  int size = 0;  // 0: no tiles
  bool one_tile = false, block = false;
  uint32_t column = 0, row = 0;  // of the one tile
  uint32_t first_column = 0, last_column = 0, first_row = 0, last_row = 0;  // of the block
};

inline bool Tiled(const TileChoice& tiles) { return tiles.one_tile || tiles.block; }

enum class TileOption : uint8_t { kTileSize, kTile, kTiles };

// The value of --tile-size, --tile or --tiles into the choice; false when
// it is not accepted.
bool TakeTileOption(TileOption option, std::string_view text, TileChoice& tiles);

// What is wrong with a choice of tiles, as the tool's line: --tile and
// --tiles together, either without --tile-size, or --tile-size alone; empty
// when nothing is.
std::string_view TileChoiceProblem(const TileChoice& tiles);

// The tiles of the choice's block, C0..C1 by R0..R1.
int64_t BlockTiles(const TileChoice& tiles);

// --depth D: 8, 16 or 32f.
bool ParseDepth(std::string_view text, Depth& depth);

// --tile-format F: tif, png, r16 or exr, the files of a block of tiles.
bool ParseTileFormat(std::string_view text, MapFormat& format);

// The help of --depth and of --tile-format with its default, from the table
// of formats: "8, 16 or 32f (default 32f for .tif and .exr, 8 .klm, else
// 16)", "tif, png, r16 or exr, the block's files (default tif)".
std::string DepthHelp();
std::string TileFormatHelp(MapFormat default_format);

#endif  // KOLM_MAPS_MAP_OPTIONS_H_
