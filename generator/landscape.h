// The landscape engine: recursive midpoint displacement with its own random
// source, defined to the bit: the same numbers always give the same map.
// kolmmake grows the rectangle (0, 0)-(320, 200) in the working plane;
// kolmworld grows maps of any size in 8 or 16 bits by the same recursion.
#ifndef KOLM_GENERATOR_LANDSCAPE_H_
#define KOLM_GENERATOR_LANDSCAPE_H_

#include <cstddef>
#include <cstdint>

extern uint32_t RandomState;

// What the plane's last GenerateLandscape, Subdivide and DisplaceMidpoint
// did: the Subdivide calls that divided (each makes four DisplaceMidpoint
// calls, one centre step and four Subdivide calls), the deepest nesting of
// Subdivide calls and the draws. Maps of other sizes are not counted, so
// that their recursion pays nothing for it.
struct LandscapeCounts {
  uint32_t dividing_calls;
  uint32_t draws;
  uint32_t deepest_nesting;
};
extern LandscapeCounts LastLandscapeCounts;

// roughness 1 to 255; max height 1 to the top of the samples' depth (255 for
// 8 bits, 65535 for 16). A seed below 2^16 is what kolmmake takes.
void SetParams(uint16_t roughness, uint32_t seed, uint16_t max_height);

// Expects the plane all zero. Afterwards plane bytes 0 to 63999 hold the
// height map; offsets 64000 to 64319 hold heights of the off-screen row.
void GenerateLandscape();

void Subdivide(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
void DisplaceMidpoint(int16_t xa, int16_t ya, int16_t x, int16_t y, int16_t xb, int16_t yb);

// A map of width x height samples (2 or more each way) grown as kolmmake
// grows the plane: cell (x, y) is sample x + width y, the rectangle runs
// from (0, 0) to (width, height), so its right edge is the next row's left
// column and its bottom edge a row below the map; the corner draws go to
// the map's four corner samples. cells holds LandscapeCells(width, height)
// samples, all zero; the map is the first width x height of them. 320 x 200
// in 8 bits gives kolmmake's map. In 16 bits every displacement counts 257
// times, so the heights span 257 times the range with the same shape.
constexpr size_t LandscapeCells(int width, int height) {
  return static_cast<size_t>(width) * (static_cast<size_t>(height) + 1) + 1;
}
constexpr int32_t kSixteenBitScale = 257;
void GenerateLandscape(uint8_t* cells, int width, int height);
void GenerateLandscape(uint16_t* cells, int width, int height);

// The linear congruential source: state * 134775813 + 1 mod 2^32.
uint32_t NextRandomState();
// floor(S * n / 2^32) for the next state S.
uint16_t RandomBelow(uint16_t n);

// n rounded to 40 significant bits, ties away from zero.
int64_t Round40(int64_t n);

// The integer displacement t for the draw state, the edge length d (up to
// 65537) and the roughness r: 5 (state - 2^31) d / 2^31 r with each of the
// two products rounded to 40 significant bits, truncated toward zero.
int32_t Displacement(uint32_t state, int32_t d, int32_t r);

#endif  // KOLM_GENERATOR_LANDSCAPE_H_
