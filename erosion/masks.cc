/*
 * Turns the heights before and after the erosion, and for some masks the drainage, into one 16-bit
 * sample per map sample. MakeMask sizes the output, splits the rows into bands and hands them to
 * RunInOrder; each sample goes through SampleOf, which gives holes 0 and picks the mask's formula.
 * The formulas read only the input and the logarithm of the map's sample count, taken once before
 * the bands start, so neither the banding nor the thread count changes a sample.
 */
#include "erosion/masks.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cmath>
#include <cstddef>

#include "erosion/mask_math.h"
#include "kit/break_request.h"

namespace {

// Brings an arctangent of 0 to pi/2 to a share of 0 to 1: 45 degrees gives 0.5.
constexpr double kTwoOverPi = 0.63661977236758134;
// Deposition and wear: log2(1 + metres * 4) over this, full at 255.75 m.
constexpr int64_t kFullChange = 10;
// The Laplacian at either end of the curvature mask, per metre.
constexpr double kFullCurvature = 1.0 / 16;
// The wetness index at the top of its mask, and the least gradient it
// takes, so that a flat's is finite.
constexpr int64_t kFullWetness = 32;
constexpr double kLeastGradient = 1.0 / 1000;

constexpr int kBandRows = 64;

// Clamped before the cast, since converting an out-of-range double is undefined; the 0.5 rounds to
// the nearest, so a share of 0.5 gives 32768.
uint16_t OfShare(double share) { return static_cast<uint16_t>(std::clamp(share, 0.0, 1.0) * kMaskTop + 0.5); }

// The samples round one, those off the map or holes missing.
struct Neighbours {
  int32_t centre;
  int32_t west, east, north, south;
  bool has_west, has_east, has_north, has_south;
};

// The centre is not tested for a hole here: SampleOf has already turned those away.
Neighbours NeighboursOf(const int32_t* heights, int width, int height, int x, int y) {
  const size_t i = static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
  Neighbours n{heights[i], 0, 0, 0, 0, false, false, false, false};
  const auto take = [&](bool inside, size_t at, int32_t& value, bool& has) {
    // The inside test must come first: at the map's edge the index may have wrapped or point into
    // another row.
    if (!inside || heights[at] == kFixedHole) return;
    value = heights[at];
    has = true;
  };
  const size_t row = static_cast<size_t>(width);
  take(x > 0, i - 1, n.west, n.has_west);
  take(x + 1 < width, i + 1, n.east, n.has_east);
  take(y > 0, i - row, n.north, n.has_north);
  take(y + 1 < height, i + row, n.south, n.has_south);
  return n;
}

// The rise along one axis per metre: central, one-sided, or none.
double Rise(int32_t centre, int32_t before, bool has_before, int32_t after, bool has_after, double spacing) {
  // Heights are in fixed units, so the run is brought to them too and the quotient is plain rise
  // over run.
  const double metres = spacing * kFixedUnitsPerMetre;
  if (has_before && has_after) return (static_cast<double>(after) - before) / (2 * metres);
  if (has_after) return (static_cast<double>(after) - centre) / metres;
  if (has_before) return (static_cast<double>(centre) - before) / metres;
  return 0;
}

double Gradient(const Neighbours& n, CellSpacing cell) {
  const double east = Rise(n.centre, n.west, n.has_west, n.east, n.has_east, cell.east_west);
  const double south = Rise(n.centre, n.north, n.has_north, n.south, n.has_south, cell.north_south);
  return std::sqrt(east * east + south * south);
}

// The second difference along one axis per metre, none without both
// neighbours.
double Bend(int32_t centre, int32_t before, int32_t after, bool both, double spacing) {
  if (!both) return 0;
  // The sum is done in double, as twice a height could overflow 32 bits.
  return (static_cast<double>(before) - 2.0 * centre + after) / (spacing * spacing * kFixedUnitsPerMetre);
}

// Deposition and wear both come here with opposite signs, so a loss gives 0 in the one and a gain
// 0 in the other. A quarter metre gives log2(2) = 1 of 10, rounded to 6554.
uint16_t Change(int64_t change) {
  if (change <= 0) return 0;
  constexpr double kQuarterMetre = kFixedUnitsPerMetre / 4;
  const int64_t log = Log2Fixed((kQuarterMetre + static_cast<double>(change)) / kQuarterMetre);
  const int64_t full = kFullChange << kLog2Bits;
  return static_cast<uint16_t>(std::min<int64_t>(kMaskTop, (log * kMaskTop + full / 2) / full));
}

uint16_t FlowSample(uint32_t drainage, int64_t log_samples) {
  // A map of one sample has a logarithm of 0, which would otherwise be divided by.
  if (drainage == 0 || log_samples <= 0) return 0;
  const int64_t log = Log2Fixed(drainage);
  return static_cast<uint16_t>(std::min<int64_t>(kMaskTop, (log * kMaskTop + log_samples / 2) / log_samples));
}

uint16_t WetnessSample(uint32_t drainage, double gradient, CellSpacing cell) {
  if (drainage == 0) return 0;
  // Drained area over the cell's side, the side being the geometric mean of the two spacings: one
  // sample of 10 by 10 m gives 10 m.
  const double catchment = drainage * std::sqrt(cell.east_west * cell.north_south);
  // The lower bound keeps a ratio under 1 from wrapping to a large sample in the unsigned cast;
  // the upper one keeps the product with kLn2Q30 within 64 bits.
  const int64_t log2 = std::clamp<int64_t>(Log2Fixed(catchment / std::max(gradient, kLeastGradient)), 0,
                                           int64_t{64} << kLog2Bits);
  const int64_t ln = log2 * kLn2Q30 >> 30;
  const int64_t full = kFullWetness << kLog2Bits;
  return static_cast<uint16_t>(std::min<int64_t>(kMaskTop, (ln * kMaskTop + full / 2) / full));
}

uint16_t SampleOf(Mask mask, const MaskInput& input, int64_t log_samples, int x, int y) {
  const size_t i = static_cast<size_t>(y) * static_cast<size_t>(input.width) + static_cast<size_t>(x);
  const int32_t after = input.after[i];
  // A hole in either height map blanks the sample, but the neighbours are judged by the heights
  // after alone.
  if (after == kFixedHole || input.before[i] == kFixedHole) return 0;
  switch (mask) {
    case Mask::kFlow:
      return FlowSample(input.drainage[i], log_samples);
    case Mask::kDeposition:
      // Widened before subtracting, as two 32-bit heights can differ by more than 32 bits hold.
      return Change(int64_t{after} - input.before[i]);
    case Mask::kWear:
      return Change(int64_t{input.before[i]} - after);
    case Mask::kSlope:
      return OfShare(Arctangent(Gradient(NeighboursOf(input.after, input.width, input.height, x, y), input.cell)) *
                     kTwoOverPi);
    case Mask::kCurvature: {
      const Neighbours n = NeighboursOf(input.after, input.width, input.height, x, y);
      const double laplacian = Bend(n.centre, n.west, n.east, n.has_west && n.has_east, input.cell.east_west) +
                               Bend(n.centre, n.north, n.south, n.has_north && n.has_south, input.cell.north_south);
      // A Laplacian of -1/100 per metre gives 0.5 + 0.08 = 0.58; beyond 1/16 either way OfShare
      // clamps.
      return OfShare(0.5 - laplacian / (2 * kFullCurvature));
    }
    case Mask::kWetness:
      return WetnessSample(input.drainage[i],
                           Gradient(NeighboursOf(input.after, input.width, input.height, x, y), input.cell),
                           input.cell);
  }
  return 0;
}

}  // namespace

std::string_view MaskName(Mask mask) {
  switch (mask) {
    case Mask::kFlow:
      return "flow";
    case Mask::kDeposition:
      return "deposition";
    case Mask::kWear:
      return "wear";
    case Mask::kSlope:
      return "slope";
    case Mask::kCurvature:
      return "curvature";
    case Mask::kWetness:
      return "wetness";
  }
  return {};
}

bool NeedsDrainage(Mask mask) { return mask == Mask::kFlow || mask == Mask::kWetness; }

WorkEnd MakeMask(Mask mask, const MaskInput& input, int threads, std::vector<uint16_t>& samples) {
  assert(input.width >= 1 && input.height >= 1 && threads >= 1);
  assert(!NeedsDrainage(mask) || input.drainage != nullptr);
  // Sized before any band runs, so that the threads write to separate elements of a vector that no
  // longer moves.
  samples.resize(static_cast<size_t>(input.width) * static_cast<size_t>(input.height));
  const int64_t log_samples = Log2Fixed(static_cast<double>(samples.size()));
  // Rounded up for a short last band: 157 rows make 3 bands, the last of 29 rows.
  const size_t bands = static_cast<size_t>((input.height + kBandRows - 1) / kBandRows);
  // Each band's samples go straight into their place.
  auto make = [&](int, size_t, size_t band) {
    const int first = static_cast<int>(band) * kBandRows, last = std::min(input.height, first + kBandRows);
    for (int y = first; y < last; ++y)
      for (int x = 0; x < input.width; ++x)
        samples[static_cast<size_t>(y) * static_cast<size_t>(input.width) + static_cast<size_t>(x)] =
            SampleOf(mask, input, log_samples, x, y);
  };
  // Nothing is left to gather in order, since make has already written the band in place.
  auto take = [](size_t, size_t) { return true; };
  auto idle = [] { return !BreakRequest; };
  return RunInOrder(threads, 4, bands, make, take, idle, std::chrono::milliseconds(100));
}
