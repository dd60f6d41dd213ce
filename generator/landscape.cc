#include "generator/landscape.h"

#include <algorithm>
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

constexpr bool Divides(int width, int height) { return width >= 2 || height >= 2; }

// The draw path of DisplaceMidpoint, for a target cell found at 0, on plane
// offsets; length is the signed edge length. Inlined into each shape's edge,
// where the length is a constant.
inline void Displace(uint16_t end_a, uint16_t target, uint16_t end_b, int length) {
  const int32_t d = std::abs(length);
  const int32_t t = Displacement(NextRandomState(), d, roughness);
  const int32_t n = t + 50 * (PeekByte(Plane, end_a) + PeekByte(Plane, end_b));
  // Every n below 200, negative ones included, gives the least height 1.
  const uint32_t v = static_cast<uint32_t>(std::max(n, 100)) / 100;
  PokeByte(Plane, target, static_cast<uint8_t>(std::min(v, uint32_t{max_height})));
}

inline void Midpoint(uint16_t end_a, uint16_t target, uint16_t end_b, int length) {
  if (PeekByte(Plane, target) == 0) Displace(end_a, target, end_b, length);
}

// A rectangle is given by the plane offset of its top-left corner, its width
// x2 - x1 and its height y2 - y1. The offset of (x1 + a, y1 + b) is that of
// (x1, y1) plus a + 320 b, modulo 2^16 like every cell's; and with
// coordinates from 0 up, mx - x1 is width div 2, rounded down.
constexpr uint16_t Offset(uint16_t top_left, int right, int down) {
  return static_cast<uint16_t>(top_left + right + kMapWidth * down);
}

// Only the dividing calls are counted: each one makes four edge calls, one
// centre step and four quarter calls, so Subdivide derives those counts, and
// the quarters that return at once are tested instead of being called.
inline void CountDivision(uint32_t depth) {
  ++LastLandscapeCounts.dividing_calls;
  // The quarter calls nest one level deeper, whether they divide or not.
  if (depth + 1 > LastLandscapeCounts.deepest_nesting)
    LastLandscapeCounts.deepest_nesting = depth + 1;
}

// The four edges and the centre step of a rectangle that divides.
[[gnu::always_inline]] inline void SetEdgesAndCentre(uint16_t top_left, int width, int height) {
  const int half_width = width >> 1;
  const int half_height = height >> 1;
  const uint16_t top_right = Offset(top_left, width, 0);
  const uint16_t bottom_left = Offset(top_left, 0, height);
  const uint16_t bottom_right = Offset(top_left, width, height);
  Midpoint(top_left, Offset(top_left, half_width, 0), top_right, width);
  Midpoint(top_right, Offset(top_left, width, half_height), bottom_right, height);
  Midpoint(bottom_left, Offset(top_left, half_width, height), bottom_right, width);
  Midpoint(top_left, Offset(top_left, 0, half_height), bottom_left, height);

  const uint16_t centre = Offset(top_left, half_width, half_height);
  if (PeekByte(Plane, centre) == 0) {
    const int sum = PeekByte(Plane, bottom_left) + PeekByte(Plane, bottom_right) +
                    PeekByte(Plane, top_right) + PeekByte(Plane, top_left);
    PokeByte(Plane, centre, static_cast<uint8_t>(sum / 4));
  }
}

// Subdivide for a rectangle that divides, at the given nesting.
void Divide(uint16_t top_left, int width, int height, uint32_t depth) {
  CountDivision(depth);
  SetEdgesAndCentre(top_left, width, height);
  const int left = width >> 1;
  const int upper = height >> 1;
  const int right = width - left;
  const int lower = height - upper;
  if (Divides(left, upper)) Divide(top_left, left, upper, depth + 1);
  if (Divides(right, upper)) Divide(Offset(top_left, left, 0), right, upper, depth + 1);
  if (Divides(left, lower)) Divide(Offset(top_left, 0, upper), left, lower, depth + 1);
  if (Divides(right, lower)) Divide(Offset(top_left, left, upper), right, lower, depth + 1);
}

// The same for a shape known when compiling, as the landscape's rectangle
// and so all its quarters are: the quarters' tests and every offset within
// the rectangle fold into constants, and so does each edge's length.
template <int kWidth, int kHeight>
void DivideShape(uint16_t top_left, uint32_t depth);

// The smallest shapes, 2 x 0 up to 3 x 2, whose quarters divide at most
// once more, make six in seven of all divisions; they are divided in the
// body of their parent instead of being called.
constexpr bool DividedInParent(int width, int height) { return width * height <= 6; }

template <int kWidth, int kHeight>
[[gnu::always_inline]] inline void DivideQuarter(uint16_t top_left, uint32_t depth);

template <int kWidth, int kHeight>
[[gnu::always_inline]] inline void DivideShapeBody(uint16_t top_left, uint32_t depth) {
  CountDivision(depth);
  SetEdgesAndCentre(top_left, kWidth, kHeight);
  constexpr int kLeft = kWidth >> 1;
  constexpr int kUpper = kHeight >> 1;
  constexpr int kRight = kWidth - kLeft;
  constexpr int kLower = kHeight - kUpper;
  DivideQuarter<kLeft, kUpper>(top_left, depth + 1);
  DivideQuarter<kRight, kUpper>(Offset(top_left, kLeft, 0), depth + 1);
  DivideQuarter<kLeft, kLower>(Offset(top_left, 0, kUpper), depth + 1);
  DivideQuarter<kRight, kLower>(Offset(top_left, kLeft, kUpper), depth + 1);
}

template <int kWidth, int kHeight>
inline void DivideQuarter(uint16_t top_left, uint32_t depth) {
  if constexpr (!Divides(kWidth, kHeight))
    return;
  else if constexpr (DividedInParent(kWidth, kHeight))
    DivideShapeBody<kWidth, kHeight>(top_left, depth);
  else
    DivideShape<kWidth, kHeight>(top_left, depth);
}

template <int kWidth, int kHeight>
void DivideShape(uint16_t top_left, uint32_t depth) {
  DivideShapeBody<kWidth, kHeight>(top_left, depth);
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
  const int width = x2 - x1;
  const int height = y2 - y1;
  if (!Divides(width, height)) return;
  const uint32_t before = LastLandscapeCounts.dividing_calls;
  if (width == kMapWidth && height == kMapHeight)
    DivideShape<kMapWidth, kMapHeight>(PlaneOffset(x1, y1), 1);
  else
    Divide(PlaneOffset(x1, y1), width, height, 1);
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
