/*
 * Smooths the plane in place, first down the columns and then along the rows, each sample becoming
 * the average of its two neighbours without counting itself.
 */
#include "smoother/smooth.h"

#include "kit/plane.h"

namespace {

// The sum of two bytes fits 16 bits; half of it fits a byte again.
uint8_t Average(uint8_t a, uint8_t b) {
  return static_cast<uint8_t>((a + b) >> 1);
}

}  // namespace

void SmoothPlane() {
  for (int16_t y = 1; y <= kMapHeight - 1; ++y) {
    for (int16_t x = 0; x <= kMapWidth; ++x) {
      const uint8_t below = PeekByte(Plane, PlaneOffset(x, static_cast<int16_t>(y + 1)));
      const uint8_t above = PeekByte(Plane, PlaneOffset(x, static_cast<int16_t>(y - 1)));
      // The sample above is already smoothed: 0, 8, 100, 40 down a column gives 50, then (40 + 50)
      // / 2 = 45.
      PokeByte(Plane, PlaneOffset(x, y), Average(below, above));
    }
  }
  for (int16_t x = 1; x <= kMapWidth - 1; ++x) {
    for (int16_t y = 0; y <= kMapHeight; ++y) {
      const uint8_t right = PeekByte(Plane, PlaneOffset(static_cast<int16_t>(x + 1), y));
      const uint8_t left = PeekByte(Plane, PlaneOffset(static_cast<int16_t>(x - 1), y));
      PokeByte(Plane, PlaneOffset(x, y), Average(right, left));
    }
  }
}
