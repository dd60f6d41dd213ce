/*
 * Checks the clearing of the plane, the wrapping of cell offsets and the loading of the palette.
 * The tests share the global Plane and Palette, so each one first sets the state it relies on.
 */
#include "kit/plane.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(Plane, GraphicsModeZeroesEveryByte) {
  // Every byte and entry 0 are made nonzero first, so that the zeros found afterwards can only
  // come from the mode call.
  std::fill(Plane, Plane + kPlaneBytes, 0xAB);
  SetRGB(0, 63, 63, 63);
  SetVideoMode(kGraphicsMode);
  EXPECT_TRUE(std::all_of(Plane, Plane + kPlaneBytes, [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(GetPixel(319, 199), 0);
  EXPECT_EQ(PeekByte(Plane, 65535), 0);
  EXPECT_EQ(Palette[0].red + Palette[0].green + Palette[0].blue, 0);
}

TEST(Plane, CellsWrapIntoTheNextRowAndOffScreen) {
  EXPECT_EQ(PlaneOffset(0, 0), 0);
  EXPECT_EQ(PlaneOffset(319, 199), 63999);
  EXPECT_EQ(PlaneOffset(320, 5), PlaneOffset(0, 6));
  EXPECT_EQ(PlaneOffset(0, 200), 64000);
  EXPECT_EQ(PlaneOffset(320, 200), 64320);
  EXPECT_EQ(PlaneOffset(10, 205), 74);  // 65600 mod 65536
}

TEST(Plane, OffsetsWrapIn16Bits) {
  SetVideoMode(kGraphicsMode);
  // 320 + 320 * 5 = 1920 is also 0 + 320 * 6, so a column past the right edge is the start of the
  // next row.
  PutPixel(320, 5, 11);
  EXPECT_EQ(GetPixel(0, 6), 11);
  PutPixel(0, 200, 12);
  EXPECT_EQ(Plane[64000], 12);
  EXPECT_EQ(GetPixel(0, 200), 12);
  PutPixel(10, 205, 13);
  EXPECT_EQ(Plane[74], 13);
  EXPECT_EQ(GetPixel(74, 0), 13);
  // As a uint16_t, -1 is 65535, so the cell left of the origin is the plane's last byte.
  PutPixel(-1, 0, 14);
  EXPECT_EQ(Plane[65535], 14);
  EXPECT_EQ(PlaneOffset(320, 200), 64320);
  PokeByte(Plane, 65535, 15);
  EXPECT_EQ(GetPixel(-1, 0), 15);
}

TEST(Palette, HeightRampLeavesEntryZero) {
  SetVideoMode(kGraphicsMode);
  // Entry 0 gets a colour of its own, since a ramp that started at 0 would turn it black.
  SetRGB(0, 1, 2, 3);
  SetHeightPalette();
  EXPECT_EQ(Palette[0].red, 1);
  EXPECT_EQ(Palette[0].blue, 3);
  // The division rounds down, so four entries share a level: 1 to 4 give 0, 5 gives 1, 128 gives
  // 127 / 4 = 31, and 253 to 255 give the top level, 63.
  const struct {
    int index;
    uint8_t level;
  } cases[] = {{1, 0}, {4, 0}, {5, 1}, {128, 31}, {252, 62}, {253, 63}, {255, 63}};
  for (const auto& c : cases) {
    EXPECT_EQ(Palette[c.index].red, c.level) << c.index;
    EXPECT_EQ(Palette[c.index].green, c.level) << c.index;
    EXPECT_EQ(Palette[c.index].blue, 0) << c.index;
  }
}

TEST(Palette, KeepsSixBitsOfEachComponent) {
  // High bits are dropped, not clamped: 69 becomes 5, not 63.
  SetRGB(9, 64 + 5, 255, 63);
  EXPECT_EQ(Palette[9].red, 5);
  EXPECT_EQ(Palette[9].green, 63);
  EXPECT_EQ(Palette[9].blue, 63);
}

}  // namespace
