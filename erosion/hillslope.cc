#include "erosion/hillslope.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cmath>

#include "kit/break_request.h"

namespace {

constexpr int kBandRows = 128;
// The most of a difference that crosses one side in a step: with four
// sides, a sample takes at most half the difference to its highest
// neighbour, and a checkerboard's swing is damped by half a step.
constexpr double kMostShare = 0.125;

// What crosses from a sample of height from to one of height to, cut
// towards zero: the same both ways, and never past the difference.
int64_t Crossing(double share, int32_t from, int32_t to) {
  return static_cast<int64_t>(share * static_cast<double>(static_cast<int64_t>(from) - to));
}

// One step of rows [first, first + rows) from before into after; returns
// the change of their sum.
int64_t DiffuseRows(const int32_t* before, const uint8_t* fixed, int width, int height, int first, int rows,
                    double share_ew, double share_ns, int32_t* after) {
  const size_t w = static_cast<size_t>(width);
  int64_t change = 0;
  for (int y = first; y < first + rows; ++y)
    for (int x = 0; x < width; ++x) {
      const size_t i = static_cast<size_t>(y) * w + static_cast<size_t>(x);
      const int32_t h = before[i];
      if (fixed[i] != 0) {
        after[i] = h;
        continue;
      }
      // Nothing crosses the map's edge or into a hole.
      int64_t gain = 0;
      if (x > 0 && fixed[i - 1] != 2) gain += Crossing(share_ew, before[i - 1], h);
      if (x + 1 < width && fixed[i + 1] != 2) gain += Crossing(share_ew, before[i + 1], h);
      if (y > 0 && fixed[i - w] != 2) gain += Crossing(share_ns, before[i - w], h);
      if (y + 1 < height && fixed[i + w] != 2) gain += Crossing(share_ns, before[i + w], h);
      after[i] = static_cast<int32_t>(h + gain);
      change += gain;
    }
  return change;
}

}  // namespace

int HillslopeSubsteps(double square_metres, CellSpacing cell) {
  assert(square_metres >= 0 && cell.east_west > 0 && cell.north_south > 0);
  const double finest = std::min(cell.east_west, cell.north_south);
  return std::max(1, static_cast<int>(std::ceil(square_metres / (finest * finest) / kMostShare)));
}

WorkEnd DiffuseHillslopes(std::vector<int32_t>& heights, int width, int height, const std::vector<uint8_t>& fixed,
                          CellSpacing cell, double square_metres, int threads, std::vector<int32_t>& scratch,
                          int64_t& gained) {
  assert(width > 0 && height > 0 && threads >= 1);
  assert(heights.size() == static_cast<size_t>(width) * static_cast<size_t>(height) && fixed.size() == heights.size());
  if (square_metres <= 0) return WorkEnd::kDone;
  const int substeps = HillslopeSubsteps(square_metres, cell);
  const double each = square_metres / substeps;
  const double share_ew = each / (cell.east_west * cell.east_west);
  const double share_ns = each / (cell.north_south * cell.north_south);
  assert(share_ew <= kMostShare && share_ns <= kMostShare);
  scratch.resize(heights.size());
  const size_t pieces = static_cast<size_t>((height + kBandRows - 1) / kBandRows);
  std::vector<int64_t> changes(pieces);
  for (int step = 0; step < substeps; ++step) {
    const int32_t* const before = heights.data();
    int32_t* const after = scratch.data();
    auto make = [&](int, size_t, size_t piece) {
      const int first = static_cast<int>(piece) * kBandRows;
      changes[piece] = DiffuseRows(before, fixed.data(), width, height, first, std::min(kBandRows, height - first),
                                   share_ew, share_ns, after);
    };
    auto take = [&](size_t, size_t piece) {
      gained += changes[piece];
      return true;
    };
    auto idle = [] { return !BreakRequest; };
    const WorkEnd end = RunInOrder(threads, 4, pieces, make, take, idle, std::chrono::milliseconds(100));
    if (end != WorkEnd::kDone) return end;
    heights.swap(scratch);
  }
  return WorkEnd::kDone;
}
