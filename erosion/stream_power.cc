#include "erosion/stream_power.h"

#include <algorithm>
#include <cassert>
#include <cmath>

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
  const int32_t spill = graph.level[graph.stack[lake.first]];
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

}  // namespace

void StreamPowerStep(std::vector<int32_t>& heights, const FlowGraph& graph, CellSpacing cell,
                     double erodibility_years, std::vector<int64_t>& carried, StreamTally& tally) {
  assert(heights.size() == graph.receiver.size() && graph.drainage.size() == heights.size());
  assert(erodibility_years >= 0);
  carried.assign(heights.size(), 0);
  const double sample_area = cell.east_west * cell.north_south;
  for (const uint32_t i : graph.stack) {
    const uint32_t r = graph.receiver[i];
    if (r == i || heights[i] < graph.level[i]) continue;
    // A receiver already cut stands at its new height; one under a lake at its level.
    const int32_t base = carried[r] != 0 ? heights[r] : graph.level[r];
    const int32_t h = heights[i];
    assert(base <= h);
    const double f = erodibility_years * std::sqrt(static_cast<double>(graph.drainage[i]) * sample_area) /
                     ReceiverDistance(graph, i, cell);
    const double solved = (static_cast<double>(h) + f * static_cast<double>(base)) / (1 + f);
    // Rounded to the nearer unit (solved lies between base and h).
    const int64_t whole = static_cast<int64_t>(solved);
    const int64_t near = solved - static_cast<double>(whole) >= 0.5 ? whole + 1 : whole;
    const int32_t now = static_cast<int32_t>(std::clamp<int64_t>(near, base, h));
    carried[i] = h - now;
    tally.cut += h - now;
    heights[i] = now;
  }
  size_t lake = graph.lakes.size();
  for (size_t p = graph.stack.size(); p-- > 0;) {
    if (lake > 0 && p == graph.lakes[lake - 1].first + graph.lakes[lake - 1].count - 1) {
      const Lake& run = graph.lakes[--lake];
      int64_t load = 0;
      for (uint32_t q = run.first; q < run.first + run.count; ++q) load += carried[graph.stack[q]];
      carried[run.outlet] += FillLake(heights, graph, run, load, tally.laid);
      p = run.first;
      continue;
    }
    const uint32_t i = graph.stack[p];
    const uint32_t r = graph.receiver[i];
    if (r == i) {
      tally.left += carried[i];
    } else {
      carried[r] += carried[i];
    }
  }
}
