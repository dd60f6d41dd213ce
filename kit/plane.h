// The working plane and the palette: the in-memory stand-in for the 64 KiB
// frame buffer of graphics mode 0x13 and the VGA's colour table.
#ifndef KOLM_KIT_PLANE_H_
#define KOLM_KIT_PLANE_H_

#include <cstdint>

constexpr int kMapWidth = 320;
constexpr int kMapHeight = 200;
constexpr int kMapBytes = kMapWidth * kMapHeight;  // 64000, one height map
constexpr int kPlaneBytes = 65536;

constexpr uint8_t kGraphicsMode = 0x13;
constexpr uint8_t kTextMode = 3;

struct Rgb {
  uint8_t red, green, blue;  // 6-bit components, 0 to 63
};

// Bytes 0 to 63999 are the visible picture; the rest lies off screen but
// holds values like every other byte.
extern uint8_t Plane[kPlaneBytes];
extern Rgb Palette[256];

// 0x13 zeroes the whole plane and the palette; 3 clears the text console and
// homes its cursor.
void SetVideoMode(uint8_t mode);

// Cell (x, y) is the byte at (x + kMapWidth y) mod 65536: every pair of
// coordinates names some byte, so there is no bounds check and no clipping.
inline uint16_t PlaneOffset(int16_t x, int16_t y) {
  return static_cast<uint16_t>(static_cast<uint16_t>(x) + unsigned{kMapWidth} * static_cast<uint16_t>(y));
}
inline void PutPixel(int16_t x, int16_t y, uint8_t value) { Plane[PlaneOffset(x, y)] = value; }
inline uint8_t GetPixel(int16_t x, int16_t y) { return Plane[PlaneOffset(x, y)]; }

inline uint8_t PeekByte(const uint8_t* block, uint16_t offset) { return block[offset]; }
inline void PokeByte(uint8_t* block, uint16_t offset, uint8_t value) { block[offset] = value; }

// The DAC keeps the low 6 bits of each component.
void SetRGB(uint8_t index, uint8_t red, uint8_t green, uint8_t blue);

// Entry k of the height palette, for k from 1 to 255: ((k-1) div 4,
// (k-1) div 4, 0), a ramp from black to full yellow.
constexpr Rgb HeightColour(uint8_t k) {
  const auto level = static_cast<uint8_t>((k - 1) / 4);
  return {level, level, 0};
}

// Loads HeightColour into entries 1 to 255; entry 0 keeps its colour.
void SetHeightPalette();

#endif  // KOLM_KIT_PLANE_H_
