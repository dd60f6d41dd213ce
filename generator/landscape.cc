#include "generator/landscape.h"

#include <cstdlib>

#include "kit/plane.h"

uint32_t RandomState = 0;
LandscapeCounts LastLandscapeCounts;

namespace {

uint16_t roughness = 0;
uint16_t max_height = 0;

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
  if (static_cast<uint64_t>(n) + (uint64_t{1} << 40) < (uint64_t{1} << 41)) return n;
  const uint64_t magnitude = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  const int dropped = 64 - __builtin_clzll(magnitude) - 40;
  const uint64_t half = uint64_t{1} << (dropped - 1);
  const uint64_t rounded = (magnitude + half) >> dropped << dropped;
  return n < 0 ? -static_cast<int64_t>(rounded) : static_cast<int64_t>(rounded);
}

int32_t Displacement(uint32_t state, int32_t d, int32_t r) {
  const int64_t u = static_cast<int64_t>(state) - (int64_t{1} << 31);
  const int64_t p = Round40(5 * u * d);
  const int64_t q = p * r;
  // Rounding q drops fewer low bits than the division by 2^31 does, so of
  // the rounding only the half it adds reaches the quotient. That half is
  // the top bit of |q| moved down 40 places, which is 0 below 2^40. This
  // way neither the size nor the sign of q, both as random as the draw,
  // takes a branch.
  const uint64_t sign = static_cast<uint64_t>(q >> 63);
  const uint64_t magnitude = (static_cast<uint64_t>(q) ^ sign) - sign;
  const uint64_t half = (uint64_t{1} << 63 >> __builtin_clzll(magnitude | 1)) >> 40;
  const uint64_t quotient = (magnitude + half) >> 31;
  return static_cast<int32_t>((quotient ^ sign) - sign);
}

namespace {

bool Divides(int width, int height) { return width >= 2 || height >= 2; }

// The draw path of DisplaceMidpoint, for a target cell found at 0, on plane
// offsets; kept out of line so that the far more frequent zero test stays
// small where it is inlined. length is the signed edge length.
[[gnu::noinline]] void Displace(uint16_t end_a, uint16_t target, uint16_t end_b, int length) {
  const int32_t d = std::abs(length);
  const int32_t t = Displacement(NextRandomState(), d, roughness);
  const int32_t n = t + 50 * (PeekByte(Plane, end_a) + PeekByte(Plane, end_b));
  int32_t v = n / 100;
  if (v < 1) v = 1;
  if (v >= max_height) v = max_height;
  PokeByte(Plane, target, static_cast<uint8_t>(v));
}

inline void Midpoint(uint16_t end_a, uint16_t target, uint16_t end_b, int length) {
  if (PeekByte(Plane, target) == 0) Displace(end_a, target, end_b, length);
}

// Subdivide for a rectangle that divides, given by the plane offset of its
// top-left corner, its width x2 - x1 and its height y2 - y1. The offset of
// (x1 + a, y1 + b) is that of (x1, y1) plus a + 320 b, modulo 2^16 like every
// cell's; and with coordinates from 0 up, mx - x1 is width div 2, rounded
// down. It counts only its own call: each one makes four edge calls, one
// centre step and four quarter calls, so the wrapper derives those counts,
// and the quarters that return at once are tested here, not called.
void Divide(uint16_t top_left, int width, int height, uint32_t depth) {
  ++LastLandscapeCounts.dividing_calls;
  // The quarter calls nest one level deeper, whether they divide or not.
  if (depth + 1 > LastLandscapeCounts.deepest_nesting)
    LastLandscapeCounts.deepest_nesting = depth + 1;

  const int left_width = width >> 1;
  const int upper_height = height >> 1;
  const auto top_mid = static_cast<uint16_t>(top_left + left_width);
  const auto top_right = static_cast<uint16_t>(top_left + width);
  const auto left_mid = static_cast<uint16_t>(top_left + kMapWidth * upper_height);
  const auto centre = static_cast<uint16_t>(left_mid + left_width);
  const auto right_mid = static_cast<uint16_t>(left_mid + width);
  const auto bottom_left = static_cast<uint16_t>(top_left + kMapWidth * height);
  const auto bottom_mid = static_cast<uint16_t>(bottom_left + left_width);
  const auto bottom_right = static_cast<uint16_t>(bottom_left + width);

  Midpoint(top_left, top_mid, top_right, width);
  Midpoint(top_right, right_mid, bottom_right, height);
  Midpoint(bottom_left, bottom_mid, bottom_right, width);
  Midpoint(top_left, left_mid, bottom_left, height);

  if (PeekByte(Plane, centre) == 0) {
    const int sum = PeekByte(Plane, bottom_left) + PeekByte(Plane, bottom_right) +
                    PeekByte(Plane, top_right) + PeekByte(Plane, top_left);
    PokeByte(Plane, centre, static_cast<uint8_t>(sum / 4));
  }

  const int right_width = width - left_width;
  const int lower_height = height - upper_height;
  if (Divides(left_width, upper_height)) Divide(top_left, left_width, upper_height, depth + 1);
  if (Divides(right_width, upper_height)) Divide(top_mid, right_width, upper_height, depth + 1);
  if (Divides(left_width, lower_height)) Divide(left_mid, left_width, lower_height, depth + 1);
  if (Divides(right_width, lower_height)) Divide(centre, right_width, lower_height, depth + 1);
}

}  // namespace

void GenerateLandscape() {
  LastLandscapeCounts = {};
  PutPixel(0, 0, static_cast<uint8_t>(RandomBelow(max_height)));
  PutPixel(319, 0, static_cast<uint8_t>(RandomBelow(max_height)));
  PutPixel(319, 199, static_cast<uint8_t>(RandomBelow(max_height)));
  PutPixel(0, 199, static_cast<uint8_t>(RandomBelow(max_height)));
  Subdivide(0, 0, 320, 200);
}

void Subdivide(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  ++LastLandscapeCounts.subdivide_calls;
  if (!Divides(x2 - x1, y2 - y1)) return;
  const uint32_t before = LastLandscapeCounts.dividing_calls;
  Divide(PlaneOffset(x1, y1), x2 - x1, y2 - y1, 1);
  const uint32_t divided = LastLandscapeCounts.dividing_calls - before;
  LastLandscapeCounts.subdivide_calls += 4 * divided;
  LastLandscapeCounts.displace_calls += 4 * divided;
  LastLandscapeCounts.centre_steps += divided;
}

void DisplaceMidpoint(int16_t xa, int16_t ya, int16_t x, int16_t y, int16_t xb, int16_t yb) {
  ++LastLandscapeCounts.displace_calls;
  Midpoint(PlaneOffset(xa, ya), PlaneOffset(x, y), PlaneOffset(xb, yb),
           std::abs(xa - xb) + std::abs(ya - yb));
}
