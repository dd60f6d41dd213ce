#include "erosion/thermal.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cmath>

#include "erosion/droplets.h"
#include "kit/break_request.h"
#include "kit/ordered_work.h"

namespace {

// Even, so that a band holds both rows of each pair of a pass whose upper
// row it holds.
constexpr int kBandRows = 32;

// A pair that slides comes to rest this share of the talus below it.
constexpr int kRestShare = 32;

constexpr int64_t kSamplesAThread = int64_t{1} << 16;

// Sweeps at each coarse scale, at most.
constexpr int kScaleSweeps = 64;

struct Step {
  int dx, dy;
};

constexpr Step kSteps[4] = {{1, 0}, {0, 1}, {1, 1}, {-1, 1}};

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - (a % b < 0); }

// The tangent in arithmetic that every build rounds alike: series of the
// sine and cosine of at most 45 degrees.
double Tangent(double degrees) {
  const double pi = 3.14159265358979323846;
  const double x = std::min(degrees, 90 - degrees) * (pi / 180), xx = x * x;
  double sine = 0, cosine = 0;
  for (int k = 12; k >= 1; --k) {
    sine = 1 - sine * xx / ((2 * k) * (2 * k + 1));
    cosine = 1 - cosine * xx / ((2 * k - 1) * (2 * k));
  }
  sine *= x;
  return degrees <= 45 ? sine / cosine : cosine / sine;
}

// The pairs of a pass whose upper sample lies in rows [first, last) of a
// width x height grid, traded; how many traded.
template <typename Trade>
int32_t TradeRows(int width, int height, int first, int last, int direction, int parity, Trade& trade) {
  const Step step = kSteps[direction];
  const size_t w = static_cast<size_t>(width);
  int32_t count = 0;
  for (int y = first; y < last; ++y) {
    const size_t row = static_cast<size_t>(y) * w;
    if (step.dy == 0) {
      for (int x = parity; x + 1 < width; x += 2)
        count += trade(row + static_cast<size_t>(x), row + static_cast<size_t>(x) + 1, direction);
      continue;
    }
    if ((y & 1) != parity || y + 1 >= height) continue;
    const size_t next = row + w;
    for (int x = step.dx < 0 ? 1 : 0; x < (step.dx > 0 ? width - 1 : width); ++x)
      count += trade(row + static_cast<size_t>(x), next + static_cast<size_t>(x + step.dx), direction);
  }
  return count;
}

// One sweep of the grid in bands on up to threads threads; moved holds the
// trades of each band, and any whether there were some.
template <typename Trade>
WorkEnd Sweep(int width, int height, int threads, Trade& trade, std::vector<int32_t>& moved, bool& any) {
  const size_t bands = static_cast<size_t>((height + kBandRows - 1) / kBandRows);
  moved.assign(bands, 0);
  any = false;
  // A pass is short: a thread is started for no fewer than kSamplesAThread
  // samples, and a small grid is swept on the caller.
  const int workers = static_cast<int>(
      std::clamp<int64_t>(int64_t{width} * height / kSamplesAThread, 1, threads));
  for (int direction = 0; direction < 4; ++direction)
    for (int parity = 0; parity < 2; ++parity) {
      auto make = [&](int, size_t, size_t band) {
        const int first = static_cast<int>(band) * kBandRows;
        moved[band] += TradeRows(width, height, first, std::min(height, first + kBandRows), direction, parity, trade);
      };
      auto take = [](size_t, size_t) { return true; };
      auto idle = [] { return !BreakRequest; };
      if (workers == 1)
        for (size_t band = 0; band < bands; ++band) make(0, 0, band);
      const WorkEnd end = workers == 1 ? (BreakRequest ? WorkEnd::kStopped : WorkEnd::kDone)
                                       : RunInOrder(workers, 4, bands, make, take, idle, std::chrono::milliseconds(100));
      if (end != WorkEnd::kDone) return end;
    }
  any = std::any_of(moved.begin(), moved.end(), [](int32_t count) { return count != 0; });
  return WorkEnd::kDone;
}

// The higher of two samples gives the lower what brings them to rest below
// the talus, when it is above it by more than the limit and a unit.
inline bool Slide(int32_t& a, int32_t& b, int32_t limit) {
  if (a == kFixedHole || b == kFixedHole) return false;
  const int64_t rise = int64_t{a} - b;
  const int64_t excess = (rise < 0 ? -rise : rise) - limit;
  if (excess <= 1) return false;
  const auto share = static_cast<int32_t>((excess + limit / kRestShare) / 2);
  a -= rise > 0 ? share : -share;
  b += rise > 0 ? share : -share;
  return true;
}

// Sweeps of the samples until one moves nothing, or sweeps of them.
WorkEnd SweepSamples(std::vector<int32_t>& heights, int width, int height, Talus talus, int sweeps, int threads,
                     std::vector<int32_t>& moved) {
  const int32_t limits[4] = {talus.east_west, talus.north_south, talus.diagonal, talus.diagonal};
  int32_t* const h = heights.data();
  auto trade = [&](size_t i, size_t j, int direction) { return Slide(h[i], h[j], limits[direction]); };
  bool any = true;
  for (int sweep = 0; any && sweep != sweeps; ++sweep)
    if (const WorkEnd end = Sweep(width, height, threads, trade, moved, any); end != WorkEnd::kDone) return end;
  return WorkEnd::kDone;
}

// A coarse scale: blocks of across x down samples from the north-west
// corner, the last of a row or column cut by the edge. A block with a hole
// keeps out (count 0).
struct Scale {
  int across = 0, down = 0, width = 0, height = 0;
  std::vector<int64_t> sum, start;  // its heights' sum now and before
  std::vector<int32_t> count;
};

// The blocks' sums and counts from the heights.
WorkEnd MeasureScale(const std::vector<int32_t>& heights, int width, int height, int threads, Scale& scale) {
  const int s = scale.across;
  scale.width = (width + s - 1) / s;
  scale.height = (height + scale.down - 1) / scale.down;
  const size_t blocks = static_cast<size_t>(scale.width) * static_cast<size_t>(scale.height);
  scale.sum.assign(blocks, 0);
  scale.count.assign(blocks, 0);
  auto make = [&](int, size_t, size_t block_row) {
    const int first = static_cast<int>(block_row) * scale.down, last = std::min(height, first + scale.down);
    for (int y = first; y < last; ++y)
      for (int x = 0; x < width; ++x) {
        const size_t b = block_row * static_cast<size_t>(scale.width) + static_cast<size_t>(x / s);
        const int32_t sample = heights[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
        scale.sum[b] += sample == kFixedHole ? 0 : sample;
        scale.count[b] = sample == kFixedHole || scale.count[b] < 0 ? -1 : scale.count[b] + 1;
      }
  };
  auto take = [](size_t, size_t) { return true; };
  auto idle = [] { return !BreakRequest; };
  const WorkEnd end =
      RunInOrder(threads, 4, static_cast<size_t>(scale.height), make, take, idle, std::chrono::milliseconds(100));
  for (int32_t& count : scale.count) count = std::max(count, 0);
  scale.start = scale.sum;
  return end;
}

// The room of a block's samples above lowest, or below highest.
int64_t RoomBelow(const Scale& scale, size_t b, int32_t lowest) { return scale.start[b] - scale.count[b] * int64_t{lowest}; }
int64_t RoomAbove(const Scale& scale, size_t b, int32_t highest) {
  return scale.count[b] * int64_t{highest} - scale.start[b];
}

// What the trades moved of each block, spread over its samples in
// proportion to their room above lowest (what a block gave) or below
// highest (what it took), so that no sample leaves [lowest, highest]: a
// sample's share is what the running sum of the rooms, in rows from the
// block's north-west corner, brings the whole units of the block's share to.
WorkEnd SpreadScale(Scale& scale, int width, int height, int32_t lowest, int32_t highest, int threads,
                    std::vector<int32_t>& heights) {
  __extension__ typedef unsigned __int128 Wide;
  const int s = scale.across;
  // Per worker, per block of the row: the rooms so far and the units given so far.
  std::vector<std::vector<uint64_t>> rooms(static_cast<size_t>(threads)), given(static_cast<size_t>(threads));
  for (int worker = 0; worker < threads; ++worker) {
    rooms[static_cast<size_t>(worker)].resize(static_cast<size_t>(scale.width));
    given[static_cast<size_t>(worker)].resize(static_cast<size_t>(scale.width));
  }
  auto make = [&](int worker, size_t, size_t block_row) {
    std::vector<uint64_t>& room_so_far = rooms[static_cast<size_t>(worker)];
    std::vector<uint64_t>& given_so_far = given[static_cast<size_t>(worker)];
    std::fill(room_so_far.begin(), room_so_far.end(), 0);
    std::fill(given_so_far.begin(), given_so_far.end(), 0);
    const int first = static_cast<int>(block_row) * scale.down, last = std::min(height, first + scale.down);
    for (int y = first; y < last; ++y)
      for (int x = 0; x < width; ++x) {
        const size_t column = static_cast<size_t>(x / s), b = block_row * static_cast<size_t>(scale.width) + column;
        const int64_t moved = scale.sum[b] - scale.start[b];
        if (scale.count[b] == 0 || moved == 0) continue;
        int32_t& sample = heights[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
        const auto units = static_cast<uint64_t>(moved < 0 ? -moved : moved);
        const auto room = static_cast<uint64_t>(moved < 0 ? RoomBelow(scale, b, lowest) : RoomAbove(scale, b, highest));
        room_so_far[column] += static_cast<uint64_t>(moved < 0 ? int64_t{sample} - lowest : int64_t{highest} - sample);
        const auto now = static_cast<uint64_t>(Wide{units} * room_so_far[column] / room);
        const auto share = static_cast<int64_t>(now - given_so_far[column]);
        given_so_far[column] = now;
        sample = static_cast<int32_t>(sample + (moved < 0 ? -share : share));
      }
  };
  auto take = [](size_t, size_t) { return true; };
  auto idle = [] { return !BreakRequest; };
  return RunInOrder(threads, 4, static_cast<size_t>(scale.height), make, take, idle, std::chrono::milliseconds(100));
}

// The blocks of a scale swept: the higher mean of a pair steeper than the
// talus over the blocks' distance gives the lower what brings them to rest
// below it, as far as the samples of either have room for it within
// [lowest, highest].
WorkEnd SweepScale(Scale& scale, Talus talus, int32_t lowest, int32_t highest, int threads,
                   std::vector<int32_t>& moved) {
  const int64_t across = int64_t{scale.across} * talus.east_west, down = int64_t{scale.down} * talus.north_south;
  const auto diagonal = static_cast<int64_t>(std::sqrt(static_cast<double>(across) * static_cast<double>(across) +
                                                       static_cast<double>(down) * static_cast<double>(down)));
  const int64_t limits[4] = {across, down, diagonal, diagonal};
  auto trade = [&](size_t a, size_t b, int direction) {
    const int64_t count_a = scale.count[a], count_b = scale.count[b];
    if (count_a == 0 || count_b == 0) return false;
    const int64_t rise = FloorDiv(scale.sum[a], count_a) - FloorDiv(scale.sum[b], count_b);
    const int64_t limit = limits[direction], excess = (rise < 0 ? -rise : rise) - limit;
    if (excess <= 1) return false;
    const size_t high = rise > 0 ? a : b, low = rise > 0 ? b : a;
    const int64_t room_high = scale.sum[high] - scale.start[high] + RoomBelow(scale, high, lowest);
    const int64_t room_low = RoomAbove(scale, low, highest) - (scale.sum[low] - scale.start[low]);
    const int64_t share = std::min(
        {(excess + limit / kRestShare) / 2 * std::min(count_a, count_b), room_high, room_low});
    if (share <= 0) return false;
    scale.sum[high] -= share;
    scale.sum[low] += share;
    return true;
  };
  bool any = true;
  for (int sweep = 0; any && sweep < kScaleSweeps; ++sweep)
    if (const WorkEnd end = Sweep(scale.width, scale.height, threads, trade, moved, any); end != WorkEnd::kDone)
      return end;
  return WorkEnd::kDone;
}

// The next finer scale: the sides halved that are longer on the ground
// than half the other (both when the talus gives no length), each down to
// a sample.
void HalveScale(Talus talus, Scale& scale) {
  const int64_t across = int64_t{scale.across} * talus.east_west, down = int64_t{scale.down} * talus.north_south;
  bool halve_across = scale.across > 1 && (scale.down == 1 || 2 * across > down);
  bool halve_down = scale.down > 1 && (scale.across == 1 || 2 * down > across);
  if (!halve_across && !halve_down) halve_across = halve_down = true;
  if (halve_across && scale.across > 1) scale.across /= 2;
  if (halve_down && scale.down > 1) scale.down /= 2;
}

}  // namespace

Talus TalusOf(double degrees, CellSpacing cell) {
  assert(degrees > 0 && degrees < 90 && cell.east_west > 0 && cell.north_south > 0);
  const double slope = Tangent(degrees) * kFixedUnitsPerMetre;
  const double most = 1 << 30;
  auto rise = [&](double metres) { return static_cast<int32_t>(std::min(slope * metres, most)); };
  return {rise(cell.east_west), rise(cell.north_south),
          rise(std::sqrt(cell.east_west * cell.east_west + cell.north_south * cell.north_south))};
}

WorkEnd ThermalSweeps(std::vector<int32_t>& heights, int width, int height, Talus talus, int sweeps, int threads,
                      std::vector<int32_t>& scratch) {
  assert(width > 0 && height > 0 && threads >= 1 && sweeps >= 0);
  assert(heights.size() == static_cast<size_t>(width) * static_cast<size_t>(height));
  if (sweeps == 0) return WorkEnd::kDone;
  return SweepSamples(heights, width, height, talus, sweeps, threads, scratch);
}

WorkEnd SettleToTalus(std::vector<int32_t>& heights, int width, int height, Talus talus, int threads) {
  assert(width > 0 && height > 0 && threads >= 1);
  assert(heights.size() == static_cast<size_t>(width) * static_cast<size_t>(height));
  int32_t lowest = INT32_MAX, highest = INT32_MIN;
  for (const int32_t sample : heights)
    if (sample != kFixedHole) {
      lowest = std::min(lowest, sample);
      highest = std::max(highest, sample);
    }
  std::vector<int32_t> moved;
  if (lowest > highest) return WorkEnd::kDone;
  // From blocks of half the map down, each scale halving the sides that
  // are longer, in metres, than half the other, so that blocks stay about
  // as long as wide on the ground.
  Scale scale;
  scale.across = scale.down = 1;
  while (4 * int64_t{scale.across} <= width) scale.across *= 2;
  while (4 * int64_t{scale.down} <= height) scale.down *= 2;
  for (; scale.across * scale.down > 1; HalveScale(talus, scale)) {
    WorkEnd end = MeasureScale(heights, width, height, threads, scale);
    if (end == WorkEnd::kDone) end = SweepScale(scale, talus, lowest, highest, threads, moved);
    if (end == WorkEnd::kDone) end = SpreadScale(scale, width, height, lowest, highest, threads, heights);
    if (end != WorkEnd::kDone) return end;
  }
  return SweepSamples(heights, width, height, talus, -1, threads, moved);
}
