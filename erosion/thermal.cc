#include "erosion/thermal.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cmath>

#include "erosion/droplets.h"
#include "kit/break_request.h"
#include "kit/ordered_work.h"

namespace {

// What slides from a sample at a to a neighbour at b: an eighth of the
// excess over the talus, so that a sample above all eight of its
// neighbours does not fall below them in one sweep.
inline int32_t Slide(int32_t a, int32_t b, int32_t talus) {
  const int64_t excess = int64_t{a} - b - talus;
  return excess > 0 ? static_cast<int32_t>(excess >> 3) : 0;
}

constexpr int kBandRows = 16;

}  // namespace

Talus TalusOf(double degrees, double cell_size) {
  assert(degrees > 0 && degrees < 90 && cell_size > 0);
  const double rise = std::tan(degrees * (3.14159265358979323846 / 180)) * cell_size * kFixedUnitsPerMetre;
  const double most = 1 << 30;
  return {static_cast<int32_t>(std::min(rise, most)), static_cast<int32_t>(std::min(rise * std::sqrt(2.0), most))};
}

void ThermalSweepRows(const int32_t* before, int width, int height, int first_row, int rows, Talus talus,
                      int32_t* after) {
  const size_t w = static_cast<size_t>(width);
  for (int y = first_row; y < first_row + rows; ++y) {
    for (int x = 0; x < width; ++x) {
      const size_t i = static_cast<size_t>(y) * w + static_cast<size_t>(x);
      const int32_t h = before[i];
      int64_t change = 0;
      for (int dy = -1; dy <= 1; ++dy) {
        const int ny = y + dy;
        if (ny < 0 || ny >= height) continue;
        for (int dx = -1; dx <= 1; ++dx) {
          const int nx = x + dx;
          if ((dx == 0 && dy == 0) || nx < 0 || nx >= width) continue;
          const int32_t n = before[static_cast<size_t>(ny) * w + static_cast<size_t>(nx)];
          const int32_t limit = dx != 0 && dy != 0 ? talus.diagonal : talus.straight;
          change += Slide(n, h, limit) - Slide(h, n, limit);
        }
      }
      after[i] = static_cast<int32_t>(h + change);
    }
  }
}

bool ThermalSweeps(std::vector<int32_t>& heights, int width, int height, Talus talus, int sweeps, int threads,
                   std::vector<int32_t>& scratch, bool& out_of_memory) {
  out_of_memory = false;
  assert(heights.size() == static_cast<size_t>(width) * static_cast<size_t>(height));
  scratch.resize(heights.size());
  const size_t pieces = static_cast<size_t>((height + kBandRows - 1) / kBandRows);
  for (int sweep = 0; sweep < sweeps; ++sweep) {
    const int32_t* const before = heights.data();
    int32_t* const after = scratch.data();
    auto make = [&](int, size_t, size_t piece) {
      const int first = static_cast<int>(piece) * kBandRows;
      ThermalSweepRows(before, width, height, first, std::min(kBandRows, height - first), talus, after);
    };
    auto take = [](size_t, size_t) { return true; };
    auto idle = [] { return !BreakRequest; };
    const WorkEnd end = RunInOrder(threads, 4, pieces, make, take, idle, std::chrono::milliseconds(100));
    if (end != WorkEnd::kDone) {
      out_of_memory = end == WorkEnd::kOutOfMemory;
      return false;
    }
    heights.swap(scratch);
  }
  return true;
}
