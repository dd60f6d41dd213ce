#include "erosion/flow_graph.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <chrono>
#include <cmath>
#include <queue>

#include "kit/break_request.h"

namespace {

constexpr int kBandRows = 64;
constexpr uint32_t kUnset = UINT32_MAX;
constexpr uint32_t kOcean = UINT32_MAX;  // the base levels' side of a pass
constexpr uint32_t kTreeSamples = 1 << 16;
// A sample that drains this many is on its tree's trunk.
constexpr uint32_t kPartSamples = 1 << 12;

size_t Bands(int height) { return static_cast<size_t>((height + kBandRows - 1) / kBandRows); }

// The roots (base levels and pits) in index order, with what is known of each basin.
struct Basins {
  std::vector<uint32_t> root;
  std::vector<uint8_t> closed;     // a pit's
  std::vector<uint32_t> count;     // samples
  std::vector<int32_t> level;      // the water's height; INT32_MIN at a base level
  std::vector<uint32_t> entry;     // the sample of a closed basin on its pass
  std::vector<uint32_t> across;    // the sample across the pass from the entry
  std::vector<uint32_t> tree;      // of a base level's basin, its tree
  std::vector<uint32_t> lake;      // the first basin of the water it shares
};

// A pass between a closed basin and another (kOcean: a base level's).
struct Pass {
  uint32_t basin, other;
  int32_t height;
  uint32_t inside, outside;  // the samples on either side
};

bool PassBefore(const Pass& a, const Pass& b) {
  if (a.basin != b.basin) return a.basin < b.basin;
  if (a.other != b.other) return a.other < b.other;
  if (a.height != b.height) return a.height < b.height;
  if (a.inside != b.inside) return a.inside < b.inside;
  return a.outside < b.outside;
}

// Into a closed basin over a pass, for the basins' flood.
struct Spill {
  int32_t level, height;
  uint32_t entry, across, basin;
  bool operator>(const Spill& o) const {
    if (level != o.level) return level > o.level;
    if (height != o.height) return height > o.height;
    if (entry != o.entry) return entry > o.entry;
    return across > o.across;
  }
};

size_t Index(int x, int y, int width) { return static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x); }

// Up to a quarter of a metre added to the fall to each lower neighbour,
// scattered by the sample and the neighbour, as the ground's unevenness
// would: on a plain or a plane, whose steepest neighbour is the same for
// every sample, the paths would run straight and side by side; with it
// they wander about the fall and meet. On slopes it changes little.
int64_t Unevenness(size_t sample, int k) {
  uint32_t h = static_cast<uint32_t>(sample * 8 + static_cast<size_t>(k)) * 2654435761u;
  h ^= h >> 15;
  h *= 2246822519u;
  h ^= h >> 13;
  return static_cast<int64_t>(h >> 22);  // in fixed units, 1/4096 m
}

// The steepest fall from each sample of the rows to a lower neighbour;
// the roots of the rows in index order, a pit with closed 1.
void DirectRows(const int32_t* heights, int width, int height, const double* distance, int first_row, int rows,
                uint8_t* direction, uint32_t* label, std::vector<uint32_t>& roots, std::vector<uint8_t>& closed) {
  roots.clear();
  closed.clear();
  for (int y = first_row; y < first_row + rows; ++y)
    for (int x = 0; x < width; ++x) {
      const size_t i = Index(x, y, width);
      direction[i] = kToItself;
      label[i] = kUnset;
      if (heights[i] == kFixedHole) continue;
      if (IsBaseLevel(heights, width, height, x, y)) {
        roots.push_back(static_cast<uint32_t>(i));
        closed.push_back(0);
        continue;
      }
      double steepest = 0;
      for (int k = 0; k < 8; ++k) {
        // A sample that is no base level has all eight neighbours.
        const size_t n = Index(x + kNeighbourX[k], y + kNeighbourY[k], width);
        if (heights[n] >= heights[i]) continue;
        const double slope = static_cast<double>(int64_t{heights[i]} - heights[n] + Unevenness(i, k)) / distance[k];
        if (slope > steepest) {
          steepest = slope;
          direction[i] = static_cast<uint8_t>(k);
        }
      }
      if (direction[i] == kToItself) {
        roots.push_back(static_cast<uint32_t>(i));
        closed.push_back(1);
      }
    }
}

// A sample's index scattered over the bits.
uint32_t Scatter(uint32_t sample) {
  uint32_t h = sample * 2654435761u;
  h ^= h >> 15;
  h *= 2246822519u;
  return h ^ (h >> 13);
}

// The flats among the pits drained: each flat (equal heights, joined as
// neighbours) drains to the nearest of its samples that fall lower or are
// base levels, over the flat; a flat with none keeps its first sample a
// pit.
void DrainFlats(const int32_t* heights, FlowGraph& graph, Basins& basins, std::vector<uint32_t>& flat,
                std::vector<uint32_t>& queue) {
  const int width = graph.width, height = graph.height;
  uint32_t* const mark = graph.scratch.data();
  constexpr uint32_t kOnFlat = kUnset - 1, kDrained = kUnset - 2, kReached = kUnset - 3;
  auto is_pit = [&](size_t n) {
    return graph.direction[n] == kToItself &&
           !IsBaseLevel(heights, width, height, static_cast<int>(n % static_cast<size_t>(width)),
                        static_cast<int>(n / static_cast<size_t>(width)));
  };
  for (size_t b = 0; b < basins.root.size(); ++b) {
    const uint32_t p = basins.root[b];
    if (!basins.closed[b] || mark[p] != kUnset || graph.direction[p] != kToItself) continue;
    const int32_t h = heights[p];
    const int px = static_cast<int>(p % static_cast<uint32_t>(width)), py = static_cast<int>(p / static_cast<uint32_t>(width));
    bool level = false;
    for (int k = 0; k < 8 && !level; ++k) level = heights[Index(px + kNeighbourX[k], py + kNeighbourY[k], width)] == h;
    if (!level) continue;
    flat.assign(1, p);
    queue.clear();
    mark[p] = kOnFlat;
    for (size_t f = 0; f < flat.size(); ++f) {
      const int x = static_cast<int>(flat[f] % static_cast<uint32_t>(width)), y = static_cast<int>(flat[f] / static_cast<uint32_t>(width));
      for (int k = 0; k < 8; ++k) {
        const size_t n = Index(x + kNeighbourX[k], y + kNeighbourY[k], width);
        if (heights[n] != h || mark[n] != kUnset) continue;
        if (is_pit(n)) {
          mark[n] = kOnFlat;
          flat.push_back(static_cast<uint32_t>(n));
        } else {
          mark[n] = kDrained;
          queue.push_back(static_cast<uint32_t>(n));
        }
      }
    }
    if (queue.empty()) {
      queue.push_back(p);
      mark[p] = kDrained;
    }
    // Ring by ring from the lower edge, each sample draining to one of its
    // neighbours of the ring before, chosen by its index: the first in
    // order would run every path of a flat straight and side by side.
    for (size_t ring = 0; ring < queue.size();) {
      const size_t end = queue.size();
      for (size_t q = ring; q < end; ++q) {
        const uint32_t c = queue[q];
        const int x = static_cast<int>(c % static_cast<uint32_t>(width)), y = static_cast<int>(c / static_cast<uint32_t>(width));
        for (int k = 0; k < 8; ++k) {
          const int nx = x + kNeighbourX[k], ny = y + kNeighbourY[k];
          if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
          const size_t n = Index(nx, ny, width);
          if (mark[n] != kOnFlat) continue;
          mark[n] = kReached;
          queue.push_back(static_cast<uint32_t>(n));
        }
      }
      for (size_t q = end; q < queue.size(); ++q) {
        const uint32_t c = queue[q];
        const int x = static_cast<int>(c % static_cast<uint32_t>(width)), y = static_cast<int>(c / static_cast<uint32_t>(width));
        int before[8], count = 0;
        for (int k = 0; k < 8; ++k) {
          const int nx = x + kNeighbourX[k], ny = y + kNeighbourY[k];
          if (nx >= 0 && ny >= 0 && nx < width && ny < height && mark[Index(nx, ny, width)] == kDrained)
            before[count++] = k;
        }
        assert(count > 0);
        graph.direction[c] = static_cast<uint8_t>(before[Scatter(c) % static_cast<uint32_t>(count)]);
      }
      for (size_t q = end; q < queue.size(); ++q) mark[queue[q]] = kDrained;
      ring = end;
    }
    for (const uint32_t f : flat) mark[f] = kUnset;
    for (const uint32_t q : queue) mark[q] = kUnset;
  }
  size_t kept = 0;
  for (size_t b = 0; b < basins.root.size(); ++b)
    if (!basins.closed[b] || graph.direction[basins.root[b]] == kToItself) {
      basins.root[kept] = basins.root[b];
      basins.closed[kept++] = basins.closed[b];
    }
  basins.root.resize(kept);
  basins.closed.resize(kept);
}

// Each sample of the rows labelled with its root's basin, following the
// receivers to a labelled one; rows of other threads may meet the same
// chains, and write the same labels.
void LabelRows(const FlowGraph& graph, const int32_t* heights, int first_row, int rows, uint32_t* label,
               std::vector<uint32_t>& count) {
  const size_t w = static_cast<size_t>(graph.width);
  const size_t first = static_cast<size_t>(first_row) * w, last = first + static_cast<size_t>(rows) * w;
  for (size_t i = first; i < last; ++i) {
    if (heights[i] == kFixedHole) continue;
    uint32_t c = static_cast<uint32_t>(i);
    uint32_t found;
    while ((found = std::atomic_ref<uint32_t>(label[c]).load(std::memory_order_relaxed)) == kUnset)
      c = Receiver(graph, c);
    for (c = static_cast<uint32_t>(i); std::atomic_ref<uint32_t>(label[c]).load(std::memory_order_relaxed) == kUnset;
         c = Receiver(graph, c))
      std::atomic_ref<uint32_t>(label[c]).store(found, std::memory_order_relaxed);
    ++count[found];
  }
}

// The passes from the closed basins of the rows to their neighbours.
void PassesOfRows(const int32_t* heights, int width, const Basins& basins, const uint32_t* label, int first_row,
                  int rows, std::vector<Pass>& passes) {
  passes.clear();
  for (int y = first_row; y < first_row + rows; ++y)
    for (int x = 0; x < width; ++x) {
      const size_t i = Index(x, y, width);
      if (heights[i] == kFixedHole || !basins.closed[label[i]]) continue;
      for (int k = 0; k < 8; ++k) {
        const size_t n = Index(x + kNeighbourX[k], y + kNeighbourY[k], width);
        if (label[n] == label[i]) continue;
        passes.push_back({label[i], basins.closed[label[n]] ? label[n] : kOcean, std::max(heights[i], heights[n]),
                          static_cast<uint32_t>(i), static_cast<uint32_t>(n)});
      }
    }
  // The lowest pass of each pair of basins within the rows.
  std::sort(passes.begin(), passes.end(), PassBefore);
  passes.erase(std::unique(passes.begin(), passes.end(),
                           [](const Pass& a, const Pass& b) { return a.basin == b.basin && a.other == b.other; }),
               passes.end());
}

uint8_t DirectionTo(uint32_t from, uint32_t to, int width) {
  const int64_t step = static_cast<int64_t>(to) - static_cast<int64_t>(from);
  for (int k = 0; k < 8; ++k)
    if (kNeighbourY[k] * static_cast<int64_t>(width) + kNeighbourX[k] == step) return static_cast<uint8_t>(k);
  assert(false);
  return kToItself;
}

// Each closed basin's way out: the basins flooded from the base levels up
// over their passes, lowest first; then the path from each entry down to
// its pit turned to run out over the pass. Returns the basins in the
// order they were reached.
std::vector<uint32_t> SpillBasins(FlowGraph& graph, Basins& basins,
                                  std::vector<Pass>& passes) {
  std::sort(passes.begin(), passes.end(), PassBefore);
  passes.erase(std::unique(passes.begin(), passes.end(),
                           [](const Pass& a, const Pass& b) { return a.basin == b.basin && a.other == b.other; }),
               passes.end());
  const size_t count = basins.root.size();
  std::vector<uint32_t> begin(count + 1, 0);
  for (const Pass& pass : passes) ++begin[pass.basin + 1];
  for (size_t b = 0; b < count; ++b) begin[b + 1] += begin[b];
  std::priority_queue<Spill, std::vector<Spill>, std::greater<Spill>> queue;
  for (const Pass& pass : passes)
    if (pass.other == kOcean) queue.push({pass.height, pass.height, pass.inside, pass.outside, pass.basin});
  std::vector<uint32_t> order;
  std::vector<uint8_t> reached(count, 0);
  while (!queue.empty()) {
    const Spill spill = queue.top();
    queue.pop();
    if (reached[spill.basin]) continue;
    reached[spill.basin] = 1;
    basins.level[spill.basin] = spill.level;
    basins.entry[spill.basin] = spill.entry;
    basins.across[spill.basin] = spill.across;
    order.push_back(spill.basin);
    for (uint32_t p = begin[spill.basin]; p < begin[spill.basin + 1]; ++p) {
      const Pass& pass = passes[p];
      if (pass.other != kOcean && !reached[pass.other])
        queue.push({std::max(pass.height, spill.level), pass.height, pass.outside, pass.inside, pass.other});
    }
  }
  const int width = graph.width;
  for (const uint32_t b : order) {
    assert(basins.closed[b]);
    uint32_t previous = basins.across[b], c = basins.entry[b];
    for (;;) {
      const uint32_t next = Receiver(graph, c);
      graph.direction[c] = DirectionTo(c, previous, width);
      if (next == c) break;
      previous = c;
      c = next;
    }
    assert(c == basins.root[b]);
  }
  return order;
}

// The samples that drain to sample through a neighbour, in the order of the neighbours.
template <typename Visit>
void ForDonors(const FlowGraph& graph, uint32_t sample, Visit&& visit) {
  const int width = graph.width, height = graph.height;
  const int x = static_cast<int>(sample % static_cast<uint32_t>(width)), y = static_cast<int>(sample / static_cast<uint32_t>(width));
  for (int k = 0; k < 8; ++k) {
    const int nx = x + kNeighbourX[k], ny = y + kNeighbourY[k];
    if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
    const size_t n = Index(nx, ny, width);
    if (graph.direction[n] == 7 - k) visit(static_cast<uint32_t>(n));
  }
}

// The samples that drain through root written to the stack from first:
// water after water in the order they are reached, the basins that share
// a water one after the sample it spills over, its lake (what stands at or
// under its level) one run. A sample that drains less than least is left
// out with what drains to it, and noted in parts (a lake's run is not
// split). Returns the end.
uint32_t StackFrom(const int32_t* heights, FlowGraph& graph, const Basins& basins, const uint32_t* label,
                   uint32_t root, uint32_t first, uint32_t least, std::vector<uint32_t>& entries,
                   std::vector<uint32_t>& shore, std::vector<Lake>& lakes, std::vector<uint32_t>& parts) {
  uint32_t* const stack = graph.stack.data();
  const uint32_t* const drainage = graph.drainage.data();
  uint32_t w = first;
  entries.assign(1, root);
  for (size_t next = 0; next < entries.size(); ++next) {
    const uint32_t e = entries[next], water = basins.lake[label[e]];
    const int32_t level = basins.level[water];
    const bool spills_over_entry = heights[e] >= level;
    uint32_t read = w;
    if (spills_over_entry) stack[w++] = e;
    const uint32_t run = w;
    if (!spills_over_entry) stack[w++] = e;
    bool deep = !spills_over_entry;
    shore.clear();
    while (read < w) {
      ForDonors(graph, stack[read++], [&](uint32_t k) {
        if (basins.lake[label[k]] != water) {
          (drainage[k] >= least ? entries : parts).push_back(k);
        } else if (heights[k] <= level) {
          deep |= heights[k] < level;
          stack[w++] = k;
        } else {
          (drainage[k] >= least ? shore : parts).push_back(k);
        }
      });
    }
    if (deep) lakes.push_back({run, w - run, spills_over_entry ? e : basins.across[water], level});
    for (const uint32_t k : shore) stack[w++] = k;
    while (read < w) {
      ForDonors(graph, stack[read++], [&](uint32_t k) {
        if (drainage[k] < least) {
          parts.push_back(k);
        } else if (basins.lake[label[k]] != water) {
          entries.push_back(k);
        } else {
          stack[w++] = k;
        }
      });
    }
  }
  return w;
}

// The drainage of every sample of the rows whose donors all have theirs
// summed, carried on down while the sample reached is the last of its
// receiver's donors to be; marks counts the donors still to come. The sums
// are whole, so the order the threads meet in does not matter.
void DrainRows(FlowGraph& graph, const int32_t* heights, int first_row, int rows) {
  const size_t w = static_cast<size_t>(graph.width);
  const size_t first = static_cast<size_t>(first_row) * w, last = first + static_cast<size_t>(rows) * w;
  uint32_t* const drainage = graph.drainage.data();
  uint8_t* const pending = graph.marks.data();
  for (size_t i = first; i < last; ++i) {
    // A sample whose donors are summed and that drains more than itself is another thread's to carry on from.
    if (heights[i] == kFixedHole || std::atomic_ref<uint8_t>(pending[i]).load(std::memory_order_acquire) != 0 ||
        std::atomic_ref<uint32_t>(drainage[i]).load(std::memory_order_relaxed) != 1)
      continue;
    uint32_t c = static_cast<uint32_t>(i);
    for (;;) {
      const uint32_t r = Receiver(graph, c);
      if (r == c) break;
      const uint32_t carried = std::atomic_ref<uint32_t>(drainage[c]).load(std::memory_order_relaxed);
      std::atomic_ref<uint32_t>(drainage[r]).fetch_add(carried, std::memory_order_relaxed);
      if (std::atomic_ref<uint8_t>(pending[r]).fetch_sub(1, std::memory_order_acq_rel) != 1) break;
      c = r;
    }
  }
}

// Each sample of the rows with drainage 1 (0 for a hole) and its donors counted.
void CountDonorsOfRows(FlowGraph& graph, const int32_t* heights, int first_row, int rows) {
  const size_t w = static_cast<size_t>(graph.width);
  const size_t first = static_cast<size_t>(first_row) * w, last = first + static_cast<size_t>(rows) * w;
  for (size_t i = first; i < last; ++i) {
    uint8_t donors = 0;
    ForDonors(graph, static_cast<uint32_t>(i), [&](uint32_t) { ++donors; });
    graph.marks[i] = donors;
    graph.drainage[i] = heights[i] == kFixedHole ? 0 : 1;
  }
}

}  // namespace

bool IsBaseLevel(const int32_t* heights, int width, int height, int x, int y) {
  if (x == 0 || y == 0 || x == width - 1 || y == height - 1) return true;
  for (int k = 0; k < 8; ++k)
    if (heights[Index(x + kNeighbourX[k], y + kNeighbourY[k], width)] == kFixedHole) return true;
  return false;
}

WorkEnd RouteFlow(const int32_t* heights, int width, int height, CellSpacing cell, int threads, FlowGraph& graph) {
  assert(width > 0 && height > 0 && threads >= 1);
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  assert(count < (uint64_t{1} << 32));
  graph.width = width;
  graph.height = height;
  graph.direction.resize(count);
  graph.scratch.resize(count);
  graph.drainage.resize(count);
  graph.lakes.clear();
  graph.trees.clear();
  uint32_t* const label = graph.scratch.data();
  const size_t bands = Bands(height);
  auto rows_of = [&](size_t band) { return std::min(kBandRows, height - static_cast<int>(band) * kBandRows); };

  double distance[8];
  NeighbourDistances(cell, distance);
  Basins basins;
  {
    std::vector<std::vector<uint32_t>> roots(Slots(threads));
    std::vector<std::vector<uint8_t>> closed(Slots(threads));
    auto make = [&](int, size_t slot, size_t band) {
      DirectRows(heights, width, height, distance, static_cast<int>(band) * kBandRows, rows_of(band),
                 graph.direction.data(), label, roots[slot], closed[slot]);
    };
    auto take = [&](size_t slot, size_t) {
      basins.root.insert(basins.root.end(), roots[slot].begin(), roots[slot].end());
      basins.closed.insert(basins.closed.end(), closed[slot].begin(), closed[slot].end());
      return true;
    };
    if (const WorkEnd end = InPieces(threads, bands, make, take); end != WorkEnd::kDone) return end;
  }
  {
    std::vector<uint32_t> flat, queue;
    DrainFlats(heights, graph, basins, flat, queue);
  }
  const size_t roots = basins.root.size();
  for (size_t b = 0; b < roots; ++b) label[basins.root[b]] = static_cast<uint32_t>(b);
  bool any_closed = false;
  {
    std::vector<std::vector<uint32_t>> counts(static_cast<size_t>(threads));
    auto make = [&](int worker, size_t, size_t band) {
      std::vector<uint32_t>& mine = counts[static_cast<size_t>(worker)];
      if (mine.empty()) mine.assign(roots, 0);
      LabelRows(graph, heights, static_cast<int>(band) * kBandRows, rows_of(band), label, mine);
    };
    auto take = [](size_t, size_t) { return true; };
    if (const WorkEnd end = InPieces(threads, bands, make, take); end != WorkEnd::kDone) return end;
    basins.count.assign(roots, 0);
    for (const std::vector<uint32_t>& mine : counts)
      for (size_t b = 0; b < mine.size(); ++b) basins.count[b] += mine[b];
    for (const uint8_t c : basins.closed) any_closed |= c != 0;
  }
  basins.level.assign(roots, INT32_MIN);
  basins.entry.assign(roots, 0);
  basins.across.assign(roots, 0);
  std::vector<uint32_t> order;
  if (any_closed) {
    std::vector<Pass> passes;
    std::vector<std::vector<Pass>> found(Slots(threads));
    auto make = [&](int, size_t slot, size_t band) {
      PassesOfRows(heights, width, basins, label, static_cast<int>(band) * kBandRows, rows_of(band), found[slot]);
    };
    auto take = [&](size_t slot, size_t) {
      passes.insert(passes.end(), found[slot].begin(), found[slot].end());
      return true;
    };
    if (const WorkEnd end = InPieces(threads, bands, make, take); end != WorkEnd::kDone) return end;
    order = SpillBasins(graph, basins, passes);
  }
  if (BreakRequest) return WorkEnd::kStopped;

  // The trees of the base levels, with the closed basins that spill into each.
  basins.tree.assign(roots, kUnset);
  for (size_t b = 0; b < roots; ++b)
    if (!basins.closed[b]) {
      basins.tree[b] = static_cast<uint32_t>(graph.trees.size());
      graph.trees.push_back({0, basins.count[b], 0, 0, 0, 0, 0});
    }
  basins.lake.resize(roots);
  for (size_t b = 0; b < roots; ++b) basins.lake[b] = static_cast<uint32_t>(b);
  for (const uint32_t b : order) {
    const uint32_t below = label[basins.across[b]];
    if (basins.closed[below] && basins.level[below] == basins.level[b]) basins.lake[b] = basins.lake[below];
    basins.tree[b] = basins.tree[below];
    graph.trees[basins.tree[b]].count += basins.count[b];
  }
  uint32_t position = 0;
  for (FlowTree& tree : graph.trees) {
    tree.first = position;
    position += tree.count;
  }
  graph.stack.resize(position);
  std::vector<uint32_t> tree_roots;
  tree_roots.reserve(graph.trees.size());
  for (size_t b = 0; b < roots; ++b)
    if (!basins.closed[b]) tree_roots.push_back(basins.root[b]);

  {
    graph.marks.resize(count);
    auto make_counts = [&](int, size_t, size_t band) {
      CountDonorsOfRows(graph, heights, static_cast<int>(band) * kBandRows, rows_of(band));
    };
    auto make_sums = [&](int, size_t, size_t band) {
      DrainRows(graph, heights, static_cast<int>(band) * kBandRows, rows_of(band));
    };
    auto take = [](size_t, size_t) { return true; };
    if (const WorkEnd end = InPieces(threads, bands, make_counts, take); end != WorkEnd::kDone) return end;
    if (const WorkEnd end = InPieces(threads, bands, make_sums, take); end != WorkEnd::kDone) return end;
  }

  // Each tree's trunk, the samples that drain at least kPartSamples, and
  // the parts that hang from it.
  std::vector<std::vector<uint32_t>> entries(static_cast<size_t>(threads)), shores(static_cast<size_t>(threads));
  std::vector<std::vector<Lake>> lakes(Slots(threads));
  std::vector<std::vector<uint32_t>> part_roots(Slots(threads)), part_ends(Slots(threads));
  std::vector<Lake> trunk_lakes;
  std::vector<uint32_t> roots_of_parts;
  {
    const std::vector<uint32_t> pieces = RunPieces(graph.trees, kTreeSamples);
    auto make = [&](int worker, size_t slot, size_t piece) {
      lakes[slot].clear();
      part_roots[slot].clear();
      part_ends[slot].clear();
      for (uint32_t t = pieces[piece]; t < pieces[piece + 1]; ++t) {
        FlowTree& tree = graph.trees[t];
        const size_t before = lakes[slot].size();
        if (graph.drainage[tree_roots[t]] >= kPartSamples) {
          tree.trunk = StackFrom(heights, graph, basins, label, tree_roots[t], tree.first, kPartSamples,
                                 entries[static_cast<size_t>(worker)], shores[static_cast<size_t>(worker)],
                                 lakes[slot], part_roots[slot]) -
                       tree.first;
        } else {
          tree.trunk = 0;
          part_roots[slot].push_back(tree_roots[t]);
        }
        tree.lake_count = static_cast<uint32_t>(lakes[slot].size() - before);
        part_ends[slot].push_back(static_cast<uint32_t>(part_roots[slot].size()));
      }
    };
    auto take = [&](size_t slot, size_t piece) {
      size_t part = 0;
      uint32_t lake = static_cast<uint32_t>(trunk_lakes.size());
      for (uint32_t t = pieces[piece]; t < pieces[piece + 1]; ++t) {
        FlowTree& tree = graph.trees[t];
        tree.first_lake = lake;
        lake += tree.lake_count;
        tree.first_part = static_cast<uint32_t>(graph.parts.size());
        uint32_t at = tree.first + tree.trunk;
        for (const size_t end = part_ends[slot][t - pieces[piece]]; part < end; ++part) {
          const uint32_t root = part_roots[slot][part];
          graph.parts.push_back({at, graph.drainage[root], 0, 0});
          roots_of_parts.push_back(root);
          at += graph.drainage[root];
        }
        assert(at == tree.first + tree.count);
        tree.part_count = static_cast<uint32_t>(graph.parts.size()) - tree.first_part;
      }
      trunk_lakes.insert(trunk_lakes.end(), lakes[slot].begin(), lakes[slot].end());
      return true;
    };
    graph.parts.clear();
    if (const WorkEnd end = InPieces(threads, pieces.size() - 1, make, take); end != WorkEnd::kDone) return end;
  }
  std::vector<Lake> part_lakes;
  {
    const std::vector<uint32_t> pieces = RunPieces(graph.parts, kTreeSamples);
    auto make = [&](int worker, size_t slot, size_t piece) {
      lakes[slot].clear();
      for (uint32_t q = pieces[piece]; q < pieces[piece + 1]; ++q) {
        FlowPart& part = graph.parts[q];
        const size_t before = lakes[slot].size();
        [[maybe_unused]] const uint32_t end =
            StackFrom(heights, graph, basins, label, roots_of_parts[q], part.first, 0,
                      entries[static_cast<size_t>(worker)], shores[static_cast<size_t>(worker)], lakes[slot],
                      part_roots[slot]);
        assert(end == part.first + part.count);
        part.lake_count = static_cast<uint32_t>(lakes[slot].size() - before);
      }
    };
    auto take = [&](size_t slot, size_t) {
      part_lakes.insert(part_lakes.end(), lakes[slot].begin(), lakes[slot].end());
      return true;
    };
    if (const WorkEnd end = InPieces(threads, pieces.size() - 1, make, take); end != WorkEnd::kDone) return end;
  }
  // The lakes in stack order: each tree's trunk's, then its parts'.
  uint32_t next_part_lake = 0;
  for (FlowTree& tree : graph.trees) {
    const uint32_t trunk_first = tree.first_lake;
    tree.first_lake = static_cast<uint32_t>(graph.lakes.size());
    graph.lakes.insert(graph.lakes.end(), trunk_lakes.begin() + trunk_first,
                       trunk_lakes.begin() + trunk_first + tree.lake_count);
    for (uint32_t q = tree.first_part; q < tree.first_part + tree.part_count; ++q) {
      FlowPart& part = graph.parts[q];
      part.first_lake = static_cast<uint32_t>(graph.lakes.size());
      graph.lakes.insert(graph.lakes.end(), part_lakes.begin() + next_part_lake,
                         part_lakes.begin() + next_part_lake + part.lake_count);
      next_part_lake += part.lake_count;
    }
  }
  return WorkEnd::kDone;
}

void NeighbourDistances(CellSpacing cell, double* distance) {
  const double diagonal = std::sqrt(cell.east_west * cell.east_west + cell.north_south * cell.north_south);
  for (int k = 0; k < 8; ++k)
    distance[k] = kNeighbourX[k] != 0 && kNeighbourY[k] != 0 ? diagonal
                  : kNeighbourX[k] != 0                       ? cell.east_west
                                                              : cell.north_south;
}
