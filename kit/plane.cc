/*
 * Holds the one global plane and palette, and clears or loads them; the height ramp goes through
 * SetRGB like any other colour.
 */
#include "kit/plane.h"

#include <cstring>

#include "kit/console.h"

uint8_t Plane[kPlaneBytes];
Rgb Palette[256];

void SetVideoMode(uint8_t mode) {
  if (mode == kGraphicsMode) {
    std::memset(Plane, 0, sizeof Plane);
    std::memset(Palette, 0, sizeof Palette);
  } else {
    // Any mode but kGraphicsMode comes here and leaves the plane and palette as they were.
    ClearConsole();
  }
}

void SetRGB(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
  Palette[index] = Rgb{static_cast<uint8_t>(red & 63), static_cast<uint8_t>(green & 63),
                       static_cast<uint8_t>(blue & 63)};
}

void SetHeightPalette() {
  // Starts at 1 to spare entry 0. The counter is an int because a uint8_t could not pass 255 and
  // the loop would not end.
  for (int k = 1; k <= 255; ++k) {
    const Rgb colour = HeightColour(static_cast<uint8_t>(k));
    SetRGB(static_cast<uint8_t>(k), colour.red, colour.green, colour.blue);
  }
}
