#include "erosion/thermal.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cmath>

#include "erosion/droplets.h"
#include "kit/break_request.h"
#include "kit/ordered_work.h"

namespace {

constexpr int kBandRows = 16;

inline int32_t Limit(int dx, int dy, Talus talus) {
  return dx == 0 ? talus.north_south : dy == 0 ? talus.east_west : talus.diagonal;
}

inline int64_t Excess(int32_t high, int32_t low, int32_t limit) { return int64_t{high} - low - limit; }

// What slides from a sample to a neighbour below it by more than the talus:
// half the excess, shared among the pairs of either sample that are too
// steep, so that a pair alone comes to the talus in one sweep and no sample
// gives or takes more than half its steepest excess.
inline int32_t Slide(int64_t excess, int givers, int takers) {
  return excess > 0 ? static_cast<int32_t>(excess / (2 * std::max(givers, takers))) : 0;
}

}  // namespace

Talus TalusOf(double degrees, CellSpacing cell) {
  assert(degrees > 0 && degrees < 90 && cell.east_west > 0 && cell.north_south > 0);
  const double slope = std::tan(degrees * (3.14159265358979323846 / 180)) * kFixedUnitsPerMetre;
  const double most = 1 << 30;
  auto rise = [&](double metres) { return static_cast<int32_t>(std::min(slope * metres, most)); };
  return {rise(cell.east_west), rise(cell.north_south), rise(std::hypot(cell.east_west, cell.north_south))};
}

void SteepCounts(const int32_t* heights, int width, int height, int first_row, int rows, Talus talus,
                 uint8_t* below, uint8_t* above) {
  const size_t w = static_cast<size_t>(width);
  for (int y = first_row; y < first_row + rows; ++y)
    for (int x = 0; x < width; ++x) {
      const size_t i = static_cast<size_t>(y) * w + static_cast<size_t>(x);
      const int32_t h = heights[i];
      uint8_t down = 0, up = 0;
      for (int dy = -1; dy <= 1 && h != kFixedHole; ++dy) {
        const int ny = y + dy;
        if (ny < 0 || ny >= height) continue;
        for (int dx = -1; dx <= 1; ++dx) {
          const int nx = x + dx;
          if ((dx == 0 && dy == 0) || nx < 0 || nx >= width) continue;
          const int32_t n = heights[static_cast<size_t>(ny) * w + static_cast<size_t>(nx)];
          if (n == kFixedHole) continue;
          const int32_t limit = Limit(dx, dy, talus);
          down += Excess(h, n, limit) > 0;
          up += Excess(n, h, limit) > 0;
        }
      }
      below[i] = down;
      above[i] = up;
    }
}

void ThermalSweepRows(const int32_t* before, const uint8_t* below, const uint8_t* above, int width, int height,
                      int first_row, int rows, Talus talus, int32_t* after) {
  const size_t w = static_cast<size_t>(width);
  for (int y = first_row; y < first_row + rows; ++y) {
    for (int x = 0; x < width; ++x) {
      const size_t i = static_cast<size_t>(y) * w + static_cast<size_t>(x);
      const int32_t h = before[i];
      int64_t change = 0;
      for (int dy = -1; dy <= 1 && h != kFixedHole; ++dy) {
        const int ny = y + dy;
        if (ny < 0 || ny >= height) continue;
        for (int dx = -1; dx <= 1; ++dx) {
          const int nx = x + dx;
          if ((dx == 0 && dy == 0) || nx < 0 || nx >= width) continue;
          const size_t n = static_cast<size_t>(ny) * w + static_cast<size_t>(nx);
          if (before[n] == kFixedHole) continue;
          const int32_t limit = Limit(dx, dy, talus);
          change += Slide(Excess(before[n], h, limit), below[n], above[i]);
          change -= Slide(Excess(h, before[n], limit), below[i], above[n]);
        }
      }
      after[i] = static_cast<int32_t>(h + change);
    }
  }
}

WorkEnd ThermalSweeps(std::vector<int32_t>& heights, int width, int height, Talus talus, int sweeps, int threads,
                      std::vector<int32_t>& scratch) {
  assert(width > 0 && height > 0 && threads >= 1 && sweeps >= 0);
  assert(heights.size() == static_cast<size_t>(width) * static_cast<size_t>(height));
  scratch.resize(heights.size());
  std::vector<uint8_t> below(heights.size()), above(heights.size());
  const size_t pieces = static_cast<size_t>((height + kBandRows - 1) / kBandRows);
  for (int sweep = 0; sweep < sweeps; ++sweep) {
    const int32_t* const before = heights.data();
    int32_t* const after = scratch.data();
    auto count = [&](int, size_t, size_t piece) {
      const int first = static_cast<int>(piece) * kBandRows;
      SteepCounts(before, width, height, first, std::min(kBandRows, height - first), talus, below.data(), above.data());
    };
    auto make = [&](int, size_t, size_t piece) {
      const int first = static_cast<int>(piece) * kBandRows;
      ThermalSweepRows(before, below.data(), above.data(), width, height, first, std::min(kBandRows, height - first),
                       talus, after);
    };
    auto take = [](size_t, size_t) { return true; };
    auto idle = [] { return !BreakRequest; };
    WorkEnd end = RunInOrder(threads, 4, pieces, count, take, idle, std::chrono::milliseconds(100));
    if (end == WorkEnd::kDone) end = RunInOrder(threads, 4, pieces, make, take, idle, std::chrono::milliseconds(100));
    if (end != WorkEnd::kDone) return end;
    heights.swap(scratch);
  }
  return WorkEnd::kDone;
}
