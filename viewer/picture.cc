/*
 * Turns a height map into an in-memory picture, one flat block of pixels for each cell. Screen
 * style looks heights up in a palette built once per call, and gray copies the height as it is.
 * Shading gathers each cell's neighbourhood into a window and measures its slope against a fixed
 * light.
 */
#include "viewer/picture.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "kit/command_line.h"
#include "kit/plane.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kAzimuth = 315 * kPi / 180;
constexpr double kAltitude = 45 * kPi / 180;

// Toward the light: east, north and up components of a unit vector.
const double kLightEast = std::sin(kAzimuth) * std::cos(kAltitude);
// Azimuth runs clockwise from north, so the sine gives the east part and the cosine the north
// part. The light is about (-0.5, 0.5, 0.707), shining from the north-west.
const double kLightNorth = std::cos(kAzimuth) * std::cos(kAltitude);
const double kLightUp = std::sin(kAltitude);

int Cell(const uint8_t* map, int x, int y) {
  x = std::clamp(x, 0, kMapWidth - 1);
  y = std::clamp(y, 0, kMapHeight - 1);
  return map[kMapWidth * y + x];
}

}  // namespace

bool StyleFromWord(std::string_view word, Style& style) {
  static constexpr struct {
    std::string_view word;
    Style style;
  } kWords[] = {{"screen", Style::kScreen}, {"gray", Style::kGray}, {"shade", Style::kShade},
                {"relief", Style::kRelief}};
  // style is written only on a match, so a caller's default survives an unknown word.
  for (const auto& entry : kWords) {
    if (SameLetters(word, entry.word)) {
      style = entry.style;
      return true;
    }
  }
  return false;
}

uint8_t EightBitComponent(uint8_t six_bit) {
  // Adding 31, half of 63 rounded down, makes the integer division round: 32 gives 8191 / 63 =
  // 130. The input must not exceed 63, or the result no longer fits a byte.
  return static_cast<uint8_t>((six_bit * 255 + 31) / 63);
}

uint8_t HornShade(const double window[9], double east_spacing, double north_spacing) {
  const double a = window[0], b = window[1], c = window[2], d = window[3], f = window[5];
  const double g = window[6], h = window[7], i = window[8];
  // The weights 1, 2, 1 sum to 4 and the outer columns lie two cells apart, hence 8: heights
  // rising 1 a column give a slope of 1. The centre, window[4], plays no part.
  const double rise_east = ((c + 2 * f + i) - (a + 2 * d + g)) / (8.0 * east_spacing);
  const double rise_north = ((a + 2 * b + c) - (g + 2 * h + i)) / (8.0 * north_spacing);
  // The cosine between the surface normal (-rise_east, -rise_north, 1) and
  // the light.
  const double lit = (kLightUp - rise_east * kLightEast - rise_north * kLightNorth) /
                     std::sqrt(1 + rise_east * rise_east + rise_north * rise_north);
  // Slopes turned from the light stop at 1. Flat ground gives 1 + 254 * 0.707, or 181.
  if (lit <= 0) return 1;
  return static_cast<uint8_t>(std::lround(1 + 254 * lit));
}

uint8_t ShadeLevel(const uint8_t* map, int x, int y) {
  double window[9];
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 3; ++column) window[3 * row + column] = Cell(map, x - 1 + column, y - 1 + row);
  return HornShade(window, 1, 1);
}

Picture DrawPicture(const uint8_t* map, Style style, int scale) {
  assert(style != Style::kRelief);
  assert(scale >= kMinScale && scale <= kMaxScale);
  uint8_t colours[256][3] = {};
  if (style == Style::kScreen) {
    // Entry 0 stays black, as after the switch to graphics mode.
    for (int k = 1; k < 256; ++k) {
      const Rgb colour = HeightColour(static_cast<uint8_t>(k));
      colours[k][0] = EightBitComponent(colour.red);
      colours[k][1] = EightBitComponent(colour.green);
      colours[k][2] = EightBitComponent(colour.blue);
    }
  }
  Picture picture;
  picture.width = kMapWidth * scale;
  picture.height = kMapHeight * scale;
  picture.channels = style == Style::kScreen ? 3 : 1;
  const size_t row_bytes = static_cast<size_t>(picture.width) * picture.channels;
  picture.pixels.resize(row_bytes * picture.height);
  for (int y = 0; y < kMapHeight; ++y) {
    uint8_t* const row = picture.pixels.data() + row_bytes * scale * y;
    uint8_t* pixel = row;
    for (int x = 0; x < kMapWidth; ++x) {
      const uint8_t height = map[kMapWidth * y + x];
      uint8_t sample[3];
      switch (style) {
        case Style::kScreen:
          std::memcpy(sample, colours[height], 3);
          break;
        case Style::kGray:
          sample[0] = height;
          break;
        case Style::kShade:
        case Style::kRelief:  // not drawn here
          sample[0] = ShadeLevel(map, x, y);
          break;
      }
      for (int copy = 0; copy < scale; ++copy) {
        std::memcpy(pixel, sample, picture.channels);
        pixel += picture.channels;
      }
    }
    // Only the first pixel row of a cell row is drawn cell by cell; the scale - 1 rows below are
    // copies.
    for (int copy = 1; copy < scale; ++copy) std::memcpy(row + row_bytes * copy, row, row_bytes);
  }
  return picture;
}
