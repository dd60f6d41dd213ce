// The landscape engine: recursive midpoint displacement in the working plane
// over the rectangle (0, 0)-(320, 200), with its own random source. Defined
// to the bit: the same three numbers always give the same map.
#ifndef KOLM_GENERATOR_LANDSCAPE_H_
#define KOLM_GENERATOR_LANDSCAPE_H_

#include <cstdint>

extern uint32_t RandomState;

// How often each step ran in the last GenerateLandscape; the recursion's
// shape, and so every count but the draws, is the same for every run.
struct LandscapeCounts {
  uint32_t subdivide_calls;
  uint32_t dividing_calls;
  uint32_t displace_calls;
  uint32_t centre_steps;
  uint32_t draws;
  uint32_t deepest_nesting;
};
extern LandscapeCounts LastLandscapeCounts;

void SetParams(uint16_t roughness, uint16_t seed, uint16_t max_height);

// Expects the plane all zero. Afterwards plane bytes 0 to 63999 hold the
// height map; offsets 64000 to 64319 hold heights of the off-screen row.
void GenerateLandscape();

void Subdivide(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
void DisplaceMidpoint(int16_t xa, int16_t ya, int16_t x, int16_t y, int16_t xb, int16_t yb);

// The linear congruential source: state * 134775813 + 1 mod 2^32.
uint32_t NextRandomState();
// floor(S * n / 2^32) for the next state S.
uint16_t RandomBelow(uint16_t n);
// S / 2^32 for the next state S, exactly.
double RandomFraction();

// n rounded to 40 significant bits, ties away from zero.
int64_t Round40(int64_t n);

// The integer displacement t for the draw state, the edge length d and the
// roughness r: 5 (state - 2^31) d / 2^31 r with each of the two products
// rounded to 40 significant bits, truncated toward zero.
int32_t Displacement(uint32_t state, int32_t d, int32_t r);

#endif  // KOLM_GENERATOR_LANDSCAPE_H_
