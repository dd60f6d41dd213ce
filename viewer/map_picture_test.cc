#include "viewer/map_picture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "kit/plane.h"

namespace {

Map Ramp(Depth depth, int width, int height) {
  Map map;
  map.width = width;
  map.height = height;
  map.depth = depth;
  map.samples.resize(static_cast<size_t>(width) * height * SampleBytes(depth));
  for (int i = 0; i < width * height; ++i) {
    const int x = i % width;
    if (depth == Depth::k8) map.samples[i] = static_cast<uint8_t>(x * 255 / (width - 1));
    if (depth == Depth::k16) reinterpret_cast<uint16_t*>(map.samples.data())[i] = static_cast<uint16_t>(x * 1000);
    if (depth == Depth::k32f) reinterpret_cast<float*>(map.samples.data())[i] = static_cast<float>(x) * 10;
  }
  return map;
}

// Gray of a 16-bit map is its samples in a 16-bit picture, high byte first.
TEST(DrawMap, GrayOf16BitsKeepsTheSamples) {
  const Map map = Ramp(Depth::k16, 5, 3);
  const Picture picture = DrawMap(map, Style::kGray, 1);
  ASSERT_EQ(picture.bits, 16);
  ASSERT_EQ(picture.width, 5);
  ASSERT_EQ(picture.pixels.size(), 5u * 3 * 2);
  EXPECT_EQ(picture.pixels[2 * 3], 3000 >> 8);
  EXPECT_EQ(picture.pixels[2 * 3 + 1], 3000 & 0xFF);
}

// A plane that rises one cell width a cell to the east faces away from the
// light in the north-west: Horn's method with the metres and the cell size.
TEST(DrawMap, ShadeUsesTheMapsUnits) {
  Map map = Ramp(Depth::k32f, 9, 9);  // 10 m a sample eastward
  map.units.cell_size = 10;
  const Picture slope = DrawMap(map, Style::kShade, 1);
  double window[9] = {0, 1, 2, 0, 1, 2, 0, 1, 2};
  EXPECT_EQ(slope.pixels[4 * 9 + 4], HornShade(window, 1, 1));
  map.units.cell_size = 20;  // half as steep
  const double gentle[9] = {0, 0.5, 1, 0, 0.5, 1, 0, 0.5, 1};
  EXPECT_EQ(DrawMap(map, Style::kShade, 1).pixels[4 * 9 + 4], HornShade(gentle, 1, 1));
}

// Narrower than the map, each pixel is the mean of the samples it covers.
TEST(DrawMap, AWidthAveragesTheArea) {
  const Map map = Ramp(Depth::k8, 8, 4);
  const Picture picture = DrawMap(NarrowMap(map, 2), Style::kGray, 1);
  ASSERT_EQ(picture.width, 2);
  ASSERT_EQ(picture.height, 1);
  // Samples 0, 36, 72, 109 and 145, 182, 218, 255.
  EXPECT_EQ(picture.pixels[0], 54);
  EXPECT_EQ(picture.pixels[1], 200);
}

TEST(DrawMap, ReliefRunsFromGreenToSnow) {
  uint8_t low[3], high[3];
  ReliefColour(0, low);
  ReliefColour(1, high);
  EXPECT_GT(low[1], low[0]);
  EXPECT_EQ(high[0], 255);
  EXPECT_EQ(high[2], 255);
  const Picture picture = DrawMap(Ramp(Depth::k16, 16, 16), Style::kRelief, 2);
  EXPECT_EQ(picture.channels, 3);
  EXPECT_EQ(picture.width, 32);
}

// Rows half as far apart as the columns: a plane that rises toward the
// north is twice as steep as the samples say at square cells.
TEST(DrawMap, ShadeTakesTheRowsSpacing) {
  Map map = Ramp(Depth::k32f, 9, 9);
  for (int i = 0; i < 81; ++i) reinterpret_cast<float*>(map.samples.data())[i] = static_cast<float>(80 - 10 * (i / 9));
  map.units.cell_size = 10;
  map.units.cell_height = 5;
  const double window[9] = {10, 10, 10, 0, 0, 0, -10, -10, -10};
  EXPECT_EQ(DrawMap(map, Style::kShade, 1).pixels[4 * 9 + 4], HornShade(window, 10, 5));
  EXPECT_NE(HornShade(window, 10, 5), HornShade(window, 10, 10));
}

// A map with holes: an alpha channel in every style, each hole transparent
// black, every other pixel opaque; no shade takes a hole's height, the
// hole counting as the cell beside it, and the float range leaves holes out.
TEST(DrawMap, HolesAreTransparent) {
  for (const Style style : {Style::kScreen, Style::kGray, Style::kShade, Style::kRelief}) {
    for (const Depth depth : {Depth::k16, Depth::k32f}) {
      Map map = Ramp(depth, 9, 9);
      map.units.has_nodata = true;
      const size_t hole = 4 * 9 + 4;
      if (depth == Depth::k16) {
        map.units.nodata = 65535;
        reinterpret_cast<uint16_t*>(map.samples.data())[hole] = 65535;
      } else {
        reinterpret_cast<float*>(map.samples.data())[hole] = std::nanf("");
      }
      const Picture picture = DrawMap(map, style, 2);
      const Picture plain = DrawMap(Ramp(depth, 9, 9), style, 2);
      ASSERT_EQ(picture.channels, plain.channels + 1);
      const size_t colour = static_cast<size_t>(plain.channels) * (plain.bits / 8);
      const size_t pixel = static_cast<size_t>(picture.channels) * (picture.bits / 8);
      for (int y = 0; y < 18; ++y)
        for (int x = 0; x < 18; ++x) {
          const uint8_t* p = picture.pixels.data() + (static_cast<size_t>(y) * 18 + x) * pixel;
          const bool in_hole = x / 2 == 4 && y / 2 == 4;
          for (size_t k = colour; k < pixel; ++k) ASSERT_EQ(p[k], in_hole ? 0 : 255) << x << "," << y;
          if (in_hole) {
            for (size_t k = 0; k < colour; ++k) ASSERT_EQ(p[k], 0);
            continue;
          }
          // A plane's shade, but beside the hole.
          const uint8_t* q = plain.pixels.data() + (static_cast<size_t>(y) * 18 + x) * colour;
          const bool beside = std::abs(x / 2 - 4) <= 1 && std::abs(y / 2 - 4) <= 1;
          if (style == Style::kShade && !beside) {
            ASSERT_EQ(p[0], q[0]) << x << "," << y;
          }
          if (style == Style::kGray && depth == Depth::k32f) {
            ASSERT_EQ(std::memcmp(p, q, colour), 0) << x << "," << y;
          }
        }
      if (style == Style::kShade) {
        // West of the hole: the hole counts as the cell itself.
        const double step = depth == Depth::k16 ? 1000 * 2000.0 / 65535 : 10;
        const double window[9] = {2 * step, 3 * step, 4 * step, 2 * step, 3 * step, 3 * step,
                                  2 * step, 3 * step, 4 * step};
        EXPECT_EQ(picture.pixels[(8 * 18 + 6) * pixel], HornShade(window, 10, 10));
      }
    }
  }
}

TEST(TerminalText, TwoPixelsACharacter) {
  Picture picture;
  picture.width = 1;
  picture.height = 2;
  picture.channels = 3;
  picture.pixels = {10, 20, 30, 40, 50, 60};
  EXPECT_EQ(TerminalText(picture), "\x1b[38;2;10;20;30;48;2;40;50;60m\xe2\x96\x80\x1b[0m\r\n");
}

}  // namespace
