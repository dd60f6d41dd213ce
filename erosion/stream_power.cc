#include "erosion/stream_power.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cmath>

#include "kit/break_request.h"

namespace {

// What the run fills to of volume: the highest whole level x whose volume
// over the floor is at most volume.
int32_t FillLevel(const std::vector<int32_t>& heights, const FlowGraph& graph, const Lake& lake, int32_t low,
                  int32_t high, int64_t volume) {
  while (low < high) {
    const int32_t middle = static_cast<int32_t>(low + (static_cast<int64_t>(high) - low + 1) / 2);
    int64_t held = 0;
    for (uint32_t p = lake.first; p < lake.first + lake.count && held <= volume; ++p)
      held += std::max<int64_t>(0, static_cast<int64_t>(middle) - heights[graph.stack[p]]);
    if (held <= volume) {
      low = middle;
    } else {
      high = middle - 1;
    }
  }
  return low;
}

// The lake's load laid flat from its floor up: what does not fit, returned,
// goes on over the outlet.
int64_t FillLake(std::vector<int32_t>& heights, const FlowGraph& graph, const Lake& lake, int64_t load,
                 int64_t& laid) {
  const int32_t spill = lake.level;
  int32_t floor = spill;
  int64_t room = 0;
  for (uint32_t p = lake.first; p < lake.first + lake.count; ++p) {
    const int32_t h = heights[graph.stack[p]];
    assert(h <= spill);
    floor = std::min(floor, h);
    room += spill - h;
  }
  if (load >= room) {
    for (uint32_t p = lake.first; p < lake.first + lake.count; ++p) heights[graph.stack[p]] = spill;
    laid += room;
    return load - room;
  }
  const int32_t level = FillLevel(heights, graph, lake, floor, spill, load);
  int64_t left = load;
  for (uint32_t p = lake.first; p < lake.first + lake.count; ++p) {
    int32_t& h = heights[graph.stack[p]];
    if (h < level) {
      left -= level - h;
      h = level;
    }
  }
  // The rest, less than a unit on each sample at the level, on the first ones.
  for (uint32_t p = lake.first; p < lake.first + lake.count && left > 0; ++p) {
    int32_t& h = heights[graph.stack[p]];
    if (h == level) {
      ++h;
      --left;
    }
  }
  assert(left == 0);
  laid += load;
  return 0;
}

// The first lake downstream of a sample, with kUnder on the samples of its
// run; kNoLake where the water goes on to a base level.
constexpr uint32_t kUnder = 0x80000000u;
constexpr uint32_t kNoLake = UINT32_MAX;
constexpr uint32_t kTreeSamples = 1 << 16;

// The rivers of the trees from first to last: the stack cut in order,
// what each sample gives counted to its first lake downstream; then the
// lakes filled from the upstream end, each spilling what does not fit on
// to the next.
void CutTrees(std::vector<int32_t>& heights, FlowGraph& graph, CellSpacing cell, double erodibility_years,
              uint32_t first, uint32_t last, std::vector<int64_t>& load, StreamTally& tally) {
  const double sample_area = cell.east_west * cell.north_south;
  uint32_t* const tag = graph.scratch.data();
  const FlowTree& front = graph.trees[first];
  const uint32_t first_lake = front.first_lake;
  uint32_t last_lake = first_lake, end = front.first;
  for (uint32_t t = first; t < last; ++t) {
    last_lake += graph.trees[t].lake_count;
    end += graph.trees[t].count;
  }
  uint32_t lake = first_lake;
  for (uint32_t p = front.first; p < end; ++p) {
    if (lake < last_lake && p == graph.lakes[lake].first) {
      const Lake& run = graph.lakes[lake];
      for (uint32_t q = run.first; q < run.first + run.count; ++q) tag[graph.stack[q]] = lake | kUnder;
      load[lake] = 0;
      p += run.count - 1;
      ++lake;
      continue;
    }
    const uint32_t i = graph.stack[p];
    const uint32_t r = Receiver(graph, i);
    if (r == i) {
      tag[i] = kNoLake;
      continue;
    }
    const uint32_t below = tag[r];
    const bool into_lake = below != kNoLake && (below & kUnder) != 0;
    // A receiver already cut stands at its new height; one under a lake at its level.
    const int32_t base = into_lake ? graph.lakes[below & ~kUnder].level : heights[r];
    const int32_t h = heights[i];
    assert(base <= h);
    const double f = erodibility_years * std::sqrt(static_cast<double>(graph.drainage[i]) * sample_area) /
                     ReceiverDistance(graph, i, cell);
    const double solved = (static_cast<double>(h) + f * static_cast<double>(base)) / (1 + f);
    // Rounded to the nearer unit (solved lies between base and h).
    const int64_t whole = static_cast<int64_t>(solved);
    const int64_t near = solved - static_cast<double>(whole) >= 0.5 ? whole + 1 : whole;
    const int32_t now = static_cast<int32_t>(std::clamp<int64_t>(near, base, h));
    const uint32_t to = below == kNoLake ? kNoLake : below & ~kUnder;
    tag[i] = to;
    tally.cut += h - now;
    if (to == kNoLake) {
      tally.left += h - now;
    } else {
      load[to] += h - now;
    }
    heights[i] = now;
  }
  for (uint32_t k = last_lake; k-- > first_lake;) {
    const Lake& run = graph.lakes[k];
    const int64_t rest = FillLake(heights, graph, run, load[k], tally.laid);
    const uint32_t to = tag[run.outlet];
    if (to == kNoLake) {
      tally.left += rest;
    } else {
      assert((to & ~kUnder) < k);
      load[to & ~kUnder] += rest;
    }
  }
}

}  // namespace

WorkEnd StreamPowerStep(std::vector<int32_t>& heights, FlowGraph& graph, CellSpacing cell, double erodibility_years,
                        int threads, StreamTally& tally) {
  assert(heights.size() == graph.direction.size() && graph.drainage.size() == heights.size());
  assert(graph.scratch.size() == heights.size());
  assert(erodibility_years >= 0 && threads >= 1);
  std::vector<int64_t> load(graph.lakes.size());
  const std::vector<uint32_t> pieces = TreePieces(graph, kTreeSamples);
  std::vector<StreamTally> tallies(4 * static_cast<size_t>(threads) + 1);
  auto make = [&](int, size_t slot, size_t piece) {
    tallies[slot] = {};
    CutTrees(heights, graph, cell, erodibility_years, pieces[piece], pieces[piece + 1], load, tallies[slot]);
  };
  auto take = [&](size_t slot, size_t) {
    tally.cut += tallies[slot].cut;
    tally.laid += tallies[slot].laid;
    tally.left += tallies[slot].left;
    return true;
  };
  auto idle = [] { return !BreakRequest; };
  return RunInOrder(threads, 4, pieces.size() - 1, make, take, idle, std::chrono::milliseconds(100));
}
