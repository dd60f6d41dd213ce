#include "generator/landscape.h"

#include <cstdlib>

#include "kit/plane.h"

uint32_t RandomState = 0;
LandscapeCounts LastLandscapeCounts;

namespace {

uint16_t roughness = 0;
uint16_t max_height = 0;
uint32_t nesting = 0;

}  // namespace

void SetParams(uint16_t new_roughness, uint16_t seed, uint16_t new_max_height) {
  roughness = new_roughness;
  max_height = new_max_height;
  RandomState = seed;
}

uint32_t NextRandomState() {
  RandomState = RandomState * 134775813u + 1u;
  ++LastLandscapeCounts.draws;
  return RandomState;
}

uint16_t RandomBelow(uint16_t n) {
  const uint64_t product = static_cast<uint64_t>(NextRandomState()) * n;
  return static_cast<uint16_t>(product >> 32);
}

double RandomFraction() {
  return static_cast<double>(NextRandomState()) / 4294967296.0;
}

int64_t Round40(int64_t n) {
  const uint64_t magnitude = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  if (magnitude < (uint64_t{1} << 40)) return n;
  const int dropped = 64 - __builtin_clzll(magnitude) - 40;
  const uint64_t half = uint64_t{1} << (dropped - 1);
  const uint64_t rounded = (magnitude + half) >> dropped << dropped;
  return n < 0 ? -static_cast<int64_t>(rounded) : static_cast<int64_t>(rounded);
}

int32_t Displacement(uint32_t state, int32_t d, int32_t r) {
  const int64_t u = static_cast<int64_t>(state) - (int64_t{1} << 31);
  const int64_t p = Round40(5 * u * d);
  const int64_t q = Round40(p * r);
  return static_cast<int32_t>(q / (int64_t{1} << 31));
}

void GenerateLandscape() {
  LastLandscapeCounts = {};
  nesting = 0;
  PutPixel(0, 0, static_cast<uint8_t>(RandomBelow(max_height)));
  PutPixel(319, 0, static_cast<uint8_t>(RandomBelow(max_height)));
  PutPixel(319, 199, static_cast<uint8_t>(RandomBelow(max_height)));
  PutPixel(0, 199, static_cast<uint8_t>(RandomBelow(max_height)));
  Subdivide(0, 0, 320, 200);
}

void Subdivide(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  ++LastLandscapeCounts.subdivide_calls;
  if (x2 - x1 < 2 && y2 - y1 < 2) return;
  ++LastLandscapeCounts.dividing_calls;
  // The calls that return at once sit one level below the dividing ones.
  if (++nesting + 1 > LastLandscapeCounts.deepest_nesting)
    LastLandscapeCounts.deepest_nesting = nesting + 1;

  const auto mx = static_cast<int16_t>((x1 + x2) / 2);
  const auto my = static_cast<int16_t>((y1 + y2) / 2);
  DisplaceMidpoint(x1, y1, mx, y1, x2, y1);
  DisplaceMidpoint(x2, y1, x2, my, x2, y2);
  DisplaceMidpoint(x1, y2, mx, y2, x2, y2);
  DisplaceMidpoint(x1, y1, x1, my, x1, y2);

  ++LastLandscapeCounts.centre_steps;
  if (GetPixel(mx, my) == 0) {
    const int sum = GetPixel(x1, y2) + GetPixel(x2, y2) + GetPixel(x2, y1) + GetPixel(x1, y1);
    PutPixel(mx, my, static_cast<uint8_t>(sum / 4));
  }

  Subdivide(x1, y1, mx, my);
  Subdivide(mx, y1, x2, my);
  Subdivide(x1, my, mx, y2);
  Subdivide(mx, my, x2, y2);
  --nesting;
}

void DisplaceMidpoint(int16_t xa, int16_t ya, int16_t x, int16_t y, int16_t xb, int16_t yb) {
  ++LastLandscapeCounts.displace_calls;
  if (GetPixel(x, y) != 0) return;
  const int32_t d = std::abs(xa - xb) + std::abs(ya - yb);
  const int32_t t = Displacement(NextRandomState(), d, roughness);
  const int32_t n = t + 50 * (GetPixel(xa, ya) + GetPixel(xb, yb));
  int32_t v = n / 100;
  if (v < 1) v = 1;
  if (v >= max_height) v = max_height;
  PutPixel(x, y, static_cast<uint8_t>(v));
}
