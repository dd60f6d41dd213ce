#include "erosion/stream_power.h"

#include <algorithm>
#include <cassert>
#include <atomic>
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
constexpr uint64_t kPieceSamples = 1 << 16;

void AddLoad(int64_t* load, uint32_t lake, int64_t amount) {
  std::atomic_ref<int64_t>(load[lake]).fetch_add(amount, std::memory_order_relaxed);
}

// The rivers of the stack from first to end, whose lakes from first_lake
// to last_lake lie within it, cut in order, what each sample gives counted
// to its first lake downstream. Other threads may count to the same lakes.
void CutRun(std::vector<int32_t>& heights, FlowGraph& graph, CellSpacing cell, double erodibility_years,
            double critical_slope, uint32_t first, uint32_t end, uint32_t first_lake, uint32_t last_lake, int64_t* load, StreamTally& tally) {
  const double sample_area = cell.east_west * cell.north_south;
  double distance[8];
  NeighbourDistances(cell, distance);
  uint32_t* const tag = graph.scratch.data();
  uint32_t lake = first_lake;
  for (uint32_t p = first; p < end; ++p) {
    if (lake < last_lake && p == graph.lakes[lake].first) {
      const Lake& run = graph.lakes[lake];
      for (uint32_t q = run.first; q < run.first + run.count; ++q) tag[graph.stack[q]] = lake | kUnder;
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
    const double run = distance[graph.direction[i]];
    const double f = erodibility_years * std::sqrt(static_cast<double>(graph.drainage[i]) * sample_area) / run;
    const double solved = (static_cast<double>(h) + f * static_cast<double>(base)) / (1 + f);
    // Rounded to the nearer unit (solved lies between base and h).
    const int64_t whole = static_cast<int64_t>(solved);
    const int64_t near = solved - static_cast<double>(whole) >= 0.5 ? whole + 1 : whole;
    // What stands above the critical slope over the receiver slides into the river.
    const int64_t highest =
        base + static_cast<int64_t>(std::min(critical_slope * run * kFixedUnitsPerMetre, 0x1p32));
    const int32_t now = static_cast<int32_t>(std::clamp<int64_t>(std::min(near, highest), base, h));
    const uint32_t to = below == kNoLake ? kNoLake : below & ~kUnder;
    tag[i] = to;
    tally.cut += h - now;
    if (to == kNoLake) {
      tally.left += h - now;
    } else if (h != now) {
      AddLoad(load, to, h - now);
    }
    heights[i] = now;
  }
}

// The lakes from first_lake to last_lake filled from the upstream end,
// each spilling what does not fit on to the next lake downstream.
void FillLakes(std::vector<int32_t>& heights, FlowGraph& graph, uint32_t first_lake, uint32_t last_lake,
               int64_t* load, StreamTally& tally) {
  const uint32_t* const tag = graph.scratch.data();
  for (uint32_t k = last_lake; k-- > first_lake;) {
    const Lake& run = graph.lakes[k];
    const int64_t rest =
        FillLake(heights, graph, run, std::atomic_ref<int64_t>(load[k]).load(std::memory_order_relaxed), tally.laid);
    const uint32_t to = tag[run.outlet];
    if (to == kNoLake) {
      tally.left += rest;
    } else if (rest != 0) {
      assert((to & ~kUnder) < k);
      AddLoad(load, to & ~kUnder, rest);
    }
  }
}

void Add(StreamTally& to, const StreamTally& from) {
  to.cut += from.cut;
  to.laid += from.laid;
  to.left += from.left;
}

}  // namespace

WorkEnd StreamPowerStep(std::vector<int32_t>& heights, FlowGraph& graph, CellSpacing cell, double erodibility_years,
                        double critical_slope, int threads, StreamTally& tally) {
  assert(heights.size() == graph.direction.size() && graph.drainage.size() == heights.size());
  assert(graph.scratch.size() == heights.size());
  assert(erodibility_years >= 0 && critical_slope > 0 && threads >= 1);
  std::vector<int64_t> load(graph.lakes.size(), 0);
  std::vector<StreamTally> tallies(Slots(threads));
  auto take = [&](size_t slot, size_t) {
    Add(tally, tallies[slot]);
    return true;
  };
  // The trunks, then the parts that hang from them, then the trunks' lakes.
  const std::vector<uint32_t> trees = RunPieces(graph.trees, kPieceSamples);
  auto trunks = [&](int, size_t slot, size_t piece) {
    tallies[slot] = {};
    for (uint32_t t = trees[piece]; t < trees[piece + 1]; ++t) {
      const FlowTree& tree = graph.trees[t];
      CutRun(heights, graph, cell, erodibility_years, critical_slope, tree.first, tree.first + tree.trunk, tree.first_lake,
             tree.first_lake + tree.lake_count, load.data(), tallies[slot]);
    }
  };
  if (const WorkEnd end = InPieces(threads, trees.size() - 1, trunks, take); end != WorkEnd::kDone)
    return end;
  const std::vector<uint32_t> parts = RunPieces(graph.parts, kPieceSamples);
  auto cut_parts = [&](int, size_t slot, size_t piece) {
    tallies[slot] = {};
    for (uint32_t q = parts[piece]; q < parts[piece + 1]; ++q) {
      const FlowPart& part = graph.parts[q];
      CutRun(heights, graph, cell, erodibility_years, critical_slope, part.first, part.first + part.count, part.first_lake,
             part.first_lake + part.lake_count, load.data(), tallies[slot]);
      FillLakes(heights, graph, part.first_lake, part.first_lake + part.lake_count, load.data(), tallies[slot]);
    }
  };
  if (const WorkEnd end = InPieces(threads, parts.size() - 1, cut_parts, take);
      end != WorkEnd::kDone)
    return end;
  auto trunk_lakes = [&](int, size_t slot, size_t piece) {
    tallies[slot] = {};
    for (uint32_t t = trees[piece]; t < trees[piece + 1]; ++t) {
      const FlowTree& tree = graph.trees[t];
      FillLakes(heights, graph, tree.first_lake, tree.first_lake + tree.lake_count, load.data(), tallies[slot]);
    }
  };
  return InPieces(threads, trees.size() - 1, trunk_lakes, take);
}
