/*
 * Works out how many pixels a picture may cover on the terminal and narrows a map that is too tall
 * for it. Sizes the terminal reports come first, then the environment, then fixed defaults.
 */
#include "viewer/room.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "kit/parse_number.h"

namespace {

// A cell's pixels where a terminal draws sixels without saying its size.
constexpr int kCellWidth = 8, kCellHeight = 16;

int SizeOrEnvironment(int said, const char* variable, int otherwise) {
  if (said > 0) return said;
  const char* const text = std::getenv(variable);
  uint64_t value = 0;
  return text != nullptr && ParseNumber(text, 1, 10000, value) ? static_cast<int>(value) : otherwise;
}

}  // namespace

Room TerminalRoom(const ConsoleSize& size, bool sixel) {
  const int columns = SizeOrEnvironment(size.columns, "COLUMNS", 80);
  const int rows = SizeOrEnvironment(size.rows, "LINES", 24);
  // The prompt comes on the row after the picture.
  const int picture_rows = std::max(1, rows - 1);
  if (!sixel) return {columns, 2 * picture_rows};
  const int width = size.pixel_width > 0 ? size.pixel_width : columns * kCellWidth;
  // The reported rows divide the reported pixels, so 800 pixels over 40 rows make cells of 20. The
  // quotient can be 0, which the clamp below raises to 1.
  const int cell_height = size.pixel_height > 0 && size.rows > 0 ? size.pixel_height / size.rows : kCellHeight;
  return {width, std::max(1, picture_rows * cell_height)};
}

int WidthInRoom(int width, int height, const Room& room) {
  assert(width >= 1 && height >= 1 && room.width >= 1 && room.height >= 1);
  // The product is taken in 64 bits. A 2049 x 1025 map in a 120 x 78 room gives 155, cut to 120.
  const int64_t fitting = int64_t{room.height} * width / height;
  return static_cast<int>(std::clamp<int64_t>(fitting, 1, std::min(width, room.width)));
}

Map FitMapInRoom(Map map, const Room& room) {
  if (map.height <= room.height) return map;
  return NarrowMap(map, WidthInRoom(map.width, map.height, room));
}
