#include "generator/landscape.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <type_traits>

#include "kit/plane.h"

uint32_t RandomState = 0;
LandscapeCounts LastLandscapeCounts;

namespace {

uint16_t roughness = 0;
uint16_t max_height = 0;

}  // namespace

void SetParams(uint16_t new_roughness, uint32_t seed, uint16_t new_max_height) {
  assert(new_roughness >= 1 && new_max_height >= 1);
  roughness = new_roughness;
  max_height = new_max_height;
  RandomState = seed;
}

namespace {

uint32_t AdvanceRandomState() {
  RandomState = RandomState * 134775813u + 1u;
  return RandomState;
}

uint16_t Below(uint32_t state, uint16_t n) {
  return static_cast<uint16_t>(static_cast<uint64_t>(state) * n >> 32);
}

}  // namespace

uint32_t NextRandomState() {
  ++LastLandscapeCounts.draws;
  return AdvanceRandomState();
}

uint16_t RandomBelow(uint16_t n) { return Below(NextRandomState(), n); }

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

// Where the recursion works: kolmmake's plane, whose offsets wrap at 2^16
// like every cell's, or a map of any size in memory.
struct PlaneGrid {
  using Sample = uint8_t;
  using Offset = uint16_t;
  static constexpr bool kCounted = true;
  static Sample Get(Offset offset) { return PeekByte(Plane, offset); }
  static void Put(Offset offset, Sample value) { PokeByte(Plane, offset, value); }
  // With coordinates from 0 up, (x1 + right, y1 + down) from (x1, y1).
  static constexpr Offset At(Offset top_left, int right, int down) {
    return static_cast<Offset>(top_left + right + kMapWidth * down);
  }
};

template <typename SampleType>
struct MapGrid {
  using Sample = SampleType;
  using Offset = size_t;
  // The counts are the plane's: a map's recursion runs without them.
  static constexpr bool kCounted = false;
  Sample* cells;
  size_t stride;
  Sample Get(Offset offset) const { return cells[offset]; }
  void Put(Offset offset, Sample value) const { cells[offset] = value; }
  Offset At(Offset top_left, int right, int down) const {
    return top_left + static_cast<size_t>(right) + stride * static_cast<size_t>(down);
  }
};

// A side of a rectangle is an int, or a std::integral_constant where the
// shape is known when compiling, as the plane's rectangle and all its
// quarters are: then the quarters' tests and every offset within the
// rectangle fold into constants, and so does each edge's length.
template <int kLength>
using Known = std::integral_constant<int, kLength>;
template <typename Side>
constexpr bool kKnown = !std::is_same_v<Side, int>;

constexpr int Half(int length) { return length >> 1; }
template <int kLength>
constexpr Known<(kLength >> 1)> Half(Known<kLength>) { return {}; }
constexpr int Rest(int length) { return length - (length >> 1); }
template <int kLength>
constexpr Known<kLength - (kLength >> 1)> Rest(Known<kLength>) { return {}; }

constexpr bool Divides(int width, int height) { return width >= 2 || height >= 2; }

// The next draw, counted on the grids that are counted.
template <typename Grid>
inline uint32_t Draw() {
  if constexpr (Grid::kCounted)
    return NextRandomState();
  else
    return AdvanceRandomState();
}

// The draw path of DisplaceMidpoint, for a target cell found at 0; length is
// the signed edge length. Inlined into each edge, where in a known shape the
// length is a constant.
template <typename Grid>
inline void Displace(const Grid& grid, typename Grid::Offset end_a, typename Grid::Offset target,
                     typename Grid::Offset end_b, int length) {
  const int32_t d = std::abs(length);
  const int32_t t = Displacement(Draw<Grid>(), d, roughness);
  // Every n below 200, negative ones included, gives the least height 1.
  if constexpr (sizeof(typename Grid::Sample) == 1) {
    const int32_t n = t + 50 * (grid.Get(end_a) + grid.Get(end_b));
    const uint32_t v = static_cast<uint32_t>(std::max(n, 100)) / 100;
    grid.Put(target, static_cast<uint8_t>(std::min(v, uint32_t{max_height})));
  } else {
    const int64_t n = int64_t{t} * kSixteenBitScale + 50 * (int64_t{grid.Get(end_a)} + grid.Get(end_b));
    const uint64_t v = static_cast<uint64_t>(std::max(n, int64_t{100})) / 100;
    grid.Put(target, static_cast<uint16_t>(std::min(v, uint64_t{max_height})));
  }
}

template <typename Grid>
inline void Midpoint(const Grid& grid, typename Grid::Offset end_a, typename Grid::Offset target,
                     typename Grid::Offset end_b, int length) {
  if (grid.Get(target) == 0) Displace(grid, end_a, target, end_b, length);
}

// Only the dividing calls are counted: the quarters that return at once are
// tested instead of being called.
template <typename Grid>
inline void CountDivision(uint32_t depth) {
  if constexpr (Grid::kCounted) {
    ++LastLandscapeCounts.dividing_calls;
    // The quarter calls nest one level deeper, whether they divide or not.
    if (depth + 1 > LastLandscapeCounts.deepest_nesting) LastLandscapeCounts.deepest_nesting = depth + 1;
  }
}

// The four edges and the centre step of a rectangle that divides.
template <typename Grid>
[[gnu::always_inline]] inline void SetEdgesAndCentre(const Grid& grid, typename Grid::Offset top_left,
                                                     int width, int height) {
  const int half_width = width >> 1;
  const int half_height = height >> 1;
  const auto top_right = grid.At(top_left, width, 0);
  const auto bottom_left = grid.At(top_left, 0, height);
  const auto bottom_right = grid.At(top_left, width, height);
  Midpoint(grid, top_left, grid.At(top_left, half_width, 0), top_right, width);
  Midpoint(grid, top_right, grid.At(top_left, width, half_height), bottom_right, height);
  Midpoint(grid, bottom_left, grid.At(top_left, half_width, height), bottom_right, width);
  Midpoint(grid, top_left, grid.At(top_left, 0, half_height), bottom_left, height);

  const auto centre = grid.At(top_left, half_width, half_height);
  if (grid.Get(centre) == 0) {
    const int sum = grid.Get(bottom_left) + grid.Get(bottom_right) + grid.Get(top_right) +
                    grid.Get(top_left);
    grid.Put(centre, static_cast<typename Grid::Sample>(sum / 4));
  }
}

// Subdivide for a rectangle that divides, at the given nesting: the one
// recursion, called for each quarter that divides.
template <typename Grid, typename Width, typename Height>
void Divide(const Grid& grid, typename Grid::Offset top_left, Width width, Height height,
            uint32_t depth);

// The smallest known shapes, 2 x 0 up to 3 x 2, whose quarters divide at
// most once more, make six in seven of all divisions; they are divided in
// the body of their parent instead of being called.
constexpr bool DividedInParent(int width, int height) { return width * height <= 6; }

template <typename Grid, typename Width, typename Height>
[[gnu::always_inline]] inline void DivideQuarter(const Grid& grid, typename Grid::Offset top_left,
                                                 Width width, Height height, uint32_t depth);

template <typename Grid, typename Width, typename Height>
[[gnu::always_inline]] inline void DivideBody(const Grid& grid, typename Grid::Offset top_left,
                                              Width width, Height height, uint32_t depth) {
  CountDivision<Grid>(depth);
  SetEdgesAndCentre(grid, top_left, width, height);
  const auto left = Half(width);
  const auto upper = Half(height);
  const auto right = Rest(width);
  const auto lower = Rest(height);
  DivideQuarter(grid, top_left, left, upper, depth + 1);
  DivideQuarter(grid, grid.At(top_left, left, 0), right, upper, depth + 1);
  DivideQuarter(grid, grid.At(top_left, 0, upper), left, lower, depth + 1);
  DivideQuarter(grid, grid.At(top_left, left, upper), right, lower, depth + 1);
}

template <typename Grid, typename Width, typename Height>
inline void DivideQuarter(const Grid& grid, typename Grid::Offset top_left, Width width,
                          Height height, uint32_t depth) {
  if constexpr (kKnown<Width> && kKnown<Height>) {
    if constexpr (!Divides(Width::value, Height::value))
      return;
    else if constexpr (DividedInParent(Width::value, Height::value))
      DivideBody(grid, top_left, width, height, depth);
    else
      Divide(grid, top_left, width, height, depth);
  } else {
    if (Divides(width, height)) Divide(grid, top_left, width, height, depth);
  }
}

template <typename Grid, typename Width, typename Height>
void Divide(const Grid& grid, typename Grid::Offset top_left, Width width, Height height,
            uint32_t depth) {
  DivideBody(grid, top_left, width, height, depth);
}

// Subdivide from the rectangle's top-left corner.
template <typename Grid, typename Width, typename Height>
void SubdivideFrom(const Grid& grid, typename Grid::Offset top_left, Width width, Height height) {
  if (Divides(width, height)) Divide(grid, top_left, width, height, 1);
}

// The four corner draws, into the map's corner cells.
template <typename Grid>
void DrawCorners(const Grid& grid, int width, int height) {
  using Sample = typename Grid::Sample;
  grid.Put(grid.At(0, 0, 0), static_cast<Sample>(Below(Draw<Grid>(), max_height)));
  grid.Put(grid.At(0, width - 1, 0), static_cast<Sample>(Below(Draw<Grid>(), max_height)));
  grid.Put(grid.At(0, width - 1, height - 1), static_cast<Sample>(Below(Draw<Grid>(), max_height)));
  grid.Put(grid.At(0, 0, height - 1), static_cast<Sample>(Below(Draw<Grid>(), max_height)));
}

template <typename Sample>
void GenerateMap(Sample* cells, int width, int height) {
  assert(cells != nullptr && width >= 2 && height >= 2);
  const MapGrid<Sample> grid{cells, static_cast<size_t>(width)};
  DrawCorners(grid, width, height);
  SubdivideFrom(grid, 0, width, height);
}

}  // namespace

void GenerateLandscape() {
  LastLandscapeCounts = {};
  DrawCorners(PlaneGrid{}, kMapWidth, kMapHeight);
  Subdivide(0, 0, kMapWidth, kMapHeight);
}

void GenerateLandscape(uint8_t* cells, int width, int height) { GenerateMap(cells, width, height); }
void GenerateLandscape(uint16_t* cells, int width, int height) { GenerateMap(cells, width, height); }

void Subdivide(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  const int width = x2 - x1;
  const int height = y2 - y1;
  if (width == kMapWidth && height == kMapHeight)
    SubdivideFrom(PlaneGrid{}, PlaneOffset(x1, y1), Known<kMapWidth>{}, Known<kMapHeight>{});
  else
    SubdivideFrom(PlaneGrid{}, PlaneOffset(x1, y1), width, height);
}

void DisplaceMidpoint(int16_t xa, int16_t ya, int16_t x, int16_t y, int16_t xb, int16_t yb) {
  Midpoint(PlaneGrid{}, PlaneOffset(xa, ya), PlaneOffset(x, y), PlaneOffset(xb, yb),
           std::abs(xa - xb) + std::abs(ya - yb));
}
