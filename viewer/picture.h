// The pictures of a height map: the screen's height palette, gray levels, or
// shaded relief, with each cell drawn as scale x scale pixels.
#ifndef KOLM_VIEWER_PICTURE_H_
#define KOLM_VIEWER_PICTURE_H_

#include <cstdint>
#include <string_view>
#include <vector>

enum class Style : uint8_t { kScreen, kGray, kShade, kRelief };

constexpr int kMinScale = 1;
constexpr int kMaxScale = 8;

// Samples row by row from the top-left; RGB pictures interleave the three
// components of a pixel, and an alpha channel follows the colour. Sixteen-
// bit samples are two bytes each, the high one first, as PNG stores them.
struct Picture {
  int width = 0;
  int height = 0;
  int channels = 0;  // 3 for RGB, 1 for gray; 4 and 2 with alpha
  int bits = 8;      // 8, or 16 for gray
  std::vector<uint8_t> pixels;
};

// screen, gray, shade or relief, in any letter case; false for any other
// word. relief is for maps of the map library only.
bool StyleFromWord(std::string_view word, Style& style);

// A 6-bit VGA component as an 8-bit one, c * 255 / 63 rounded.
uint8_t EightBitComponent(uint8_t six_bit);

// The shade of a cell by Horn's gradient of its 3 x 3 window of heights
// (a b c over d e f over g h i, the top row to the north), lit from azimuth
// 315 and altitude 45, the columns east_spacing and the rows north_spacing
// apart in the heights' units: 1 (in shadow) to 255, as gdaldem hillshade.
uint8_t HornShade(const double window[9], double east_spacing, double north_spacing);

// The shade of cell (x, y) of the family's map, one height unit as high as
// a cell is wide; neighbours off the map repeat the border cell.
uint8_t ShadeLevel(const uint8_t* map, int x, int y);

// map holds the 64000 cells; style is screen, gray or shade (relief is
// drawn through the map library, DrawMap); scale is kMinScale to kMaxScale.
Picture DrawPicture(const uint8_t* map, Style style, int scale);

#endif  // KOLM_VIEWER_PICTURE_H_
