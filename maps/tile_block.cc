/*
 * Lists a block's tiles, names their files and manages the folder that holds them. MayHoldBlock
 * asks the file system and changes nothing, MakeBlockFolder tells a folder it made from one
 * already there, and TakeBackBlockFolder deletes. No state is kept between the calls, so the
 * caller has to remember how the folder came about and which files it wrote.
 */
#include "maps/tile_block.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "kit/output_file.h"

std::vector<BlockTile> TilesOfBlock(const TileChoice& choice) {
  std::vector<BlockTile> tiles;
  tiles.reserve(static_cast<size_t>(BlockTiles(choice)));
  // Columns 2..3 by rows 5..6 come out as (2,5), (3,5), (2,6), (3,6).
  for (uint32_t row = choice.first_row; row <= choice.last_row; ++row)
    for (uint32_t column = choice.first_column; column <= choice.last_column; ++column) tiles.push_back({column, row});
  return tiles;
}

std::string TileName(BlockTile tile, std::string_view ending) {
  return std::string("tile_").append(std::to_string(tile.column)).append("_").append(std::to_string(tile.row))
      .append(ending);
}

std::string InFolder(const std::string& folder, const std::string& name) {
  return !folder.empty() && folder.back() == '/' ? folder + name : folder + "/" + name;
}

namespace {

// Whether a folder that is missing can be made where it is named.
bool MayMakeFolder(const std::string& name) {
  std::filesystem::path folder(name);
  // A path with a closing slash has no filename: "maps/out/" is cut to "maps/out" before its
  // parent is looked up.
  if (!folder.has_filename()) folder = folder.parent_path();
  const std::string parent = FolderOf(folder.string());
  struct stat info;
  // A new entry needs write and search permission on the parent, asked for the effective user, as
  // mkdir will be.
  return stat(parent.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
         faccessat(AT_FDCWD, parent.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

}  // namespace

bool MayHoldBlock(const std::string& folder) {
  if (folder.empty()) return false;
  struct stat info;
  if (stat(folder.c_str(), &info) != 0) return errno == ENOENT && MayMakeFolder(folder);
  return S_ISDIR(info.st_mode);
}

std::string_view FolderEndMessage(FolderEnd end) {
  return end == FolderEnd::kFailed ? "Error opening output file!" : "";
}

FolderEnd MakeBlockFolder(const std::string& folder) {
  if (mkdir(folder.c_str(), 0777) == 0) return FolderEnd::kMade;
  return errno == EEXIST ? FolderEnd::kThere : FolderEnd::kFailed;
}

void TakeBackBlockFolder(const std::string& folder, const std::vector<std::string>& names) {
  DIR* const entries = opendir(folder.c_str());
  if (entries == nullptr) return;
  std::vector<std::string> ours;
  while (const dirent* entry = readdir(entries)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    const auto is_it = [&](const std::string& output) { return std::filesystem::path(output).filename() == name; };
    const auto output = std::find_if(names.begin(), names.end(), is_it);
    // One unknown entry ends it before any file is deleted.
    if (output == names.end()) {
      closedir(entries);
      return;
    }
    ours.push_back(*output);
  }
  closedir(entries);
  for (const std::string& name : ours) unlink(name.c_str());
  // rmdir removes an empty folder only, so a file that came after the listing keeps it.
  rmdir(folder.c_str());
}
