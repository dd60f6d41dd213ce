#include "viewer/map_picture.h"

#include <gtest/gtest.h>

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

TEST(TerminalText, TwoPixelsACharacter) {
  Picture picture;
  picture.width = 1;
  picture.height = 2;
  picture.channels = 3;
  picture.pixels = {10, 20, 30, 40, 50, 60};
  EXPECT_EQ(TerminalText(picture), "\x1b[38;2;10;20;30;48;2;40;50;60m\xe2\x96\x80\x1b[0m\r\n");
}

}  // namespace
