// A block of tiles on the disk, for every tool that writes one: its tiles
// in order, their names, and its folder, which a run makes only with its
// first tile and takes back when it does not end whole.
#ifndef KOLM_MAPS_TILE_BLOCK_H_
#define KOLM_MAPS_TILE_BLOCK_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "maps/map_options.h"

struct BlockTile {
  uint32_t column, row;
};

// The tiles of the choice's block C0..C1 by R0..R1 (C0 <= C1, R0 <= R1) in
// the order they are written: row by row from the north, each row from the
// west.
std::vector<BlockTile> TilesOfBlock(const TileChoice& tiles);

// A tile's file in its block's folder: tile_C_R and the ending (".tif").
std::string TileName(BlockTile tile, std::string_view ending);

// The name in the folder, as the user named the folder, with its slash or
// without.
std::string InFolder(const std::string& folder, const std::string& name);

// Whether a block may be written into the named folder: one that is there,
// or one that is missing and can be made where it is named.
bool MayHoldBlock(const std::string& folder);

enum class FolderEnd : uint8_t { kMade, kThere, kFailed };

// The tool's line for a folder that could not be had; empty otherwise.
std::string_view FolderEndMessage(FolderEnd end);

// Makes the block's folder when it is missing.
FolderEnd MakeBlockFolder(const std::string& folder);

// Takes back a block's folder that the run made, with the files it put
// there (named with the folder), unless something else has come into it
// since.
void TakeBackBlockFolder(const std::string& folder, const std::vector<std::string>& names);

#endif  // KOLM_MAPS_TILE_BLOCK_H_
