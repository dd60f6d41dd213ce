#include "erosion/flow_graph.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <chrono>
#include <cmath>

#include "kit/break_request.h"

namespace {

constexpr int kBandRows = 256;

// The flood's order: by height, then by index, in one word.
uint64_t FloodKey(int32_t height, uint32_t index) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(height) ^ 0x80000000u) << 32) | index;
}

// The flood's queue: a radix heap (Ahuja, Mehlhorn, Orlin and Tarjan
// 1990), which gives the keys lowest first as a binary heap would, and
// faster, since no key pushed is below the last taken. A bucket holds the
// keys whose highest bit apart from the last taken is its number.
class FloodQueue {
 public:
  bool empty() const { return count_ == 0; }
  void Push(uint64_t key) {
    assert(key >= last_);
    buckets_[BucketOf(key)].push_back(key);
    ++count_;
  }
  uint64_t Pop() {
    assert(count_ > 0);
    if (buckets_[0].empty()) {
      size_t b = 1;
      while (buckets_[b].empty()) ++b;
      std::vector<uint64_t>& from = buckets_[b];
      last_ = *std::min_element(from.begin(), from.end());
      for (const uint64_t key : from) buckets_[BucketOf(key)].push_back(key);
      from.clear();
    }
    const uint64_t key = buckets_[0].back();
    buckets_[0].pop_back();
    --count_;
    return key;
  }

 private:
  size_t BucketOf(uint64_t key) const {
    return key == last_ ? 0 : static_cast<size_t>(64 - std::countl_zero(key ^ last_));
  }
  std::vector<uint64_t> buckets_[65];
  uint64_t last_ = 0;
  size_t count_ = 0;
};

constexpr int kDx[8] = {-1, 0, 1, -1, 1, -1, 0, 1};
constexpr int kDy[8] = {-1, -1, -1, 0, 0, 1, 1, 1};

// The steepest fall of the filled surface from each sample of the rows to a
// neighbour, where it falls; else the flood's receiver stays.
void SteepestRows(const FlowGraph& graph, const int32_t* heights, CellSpacing cell, int first_row, int rows,
                  uint32_t* receiver) {
  const int width = graph.width;
  const double diagonal = std::sqrt(cell.east_west * cell.east_west + cell.north_south * cell.north_south);
  double distance[8];
  for (int k = 0; k < 8; ++k)
    distance[k] = kDx[k] != 0 && kDy[k] != 0 ? diagonal : kDx[k] != 0 ? cell.east_west : cell.north_south;
  const int32_t* const level = graph.level.data();
  for (int y = first_row; y < first_row + rows; ++y)
    for (int x = 0; x < width; ++x) {
      const size_t i = static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
      if (receiver[i] == i) continue;
      double steepest = 0;
      for (int k = 0; k < 8; ++k) {
        const int nx = x + kDx[k], ny = y + kDy[k];
        // A sample that is no base level has all eight neighbours.
        const size_t n = static_cast<size_t>(ny) * static_cast<size_t>(width) + static_cast<size_t>(nx);
        if (heights[n] == kFixedHole || level[n] >= level[i]) continue;
        const double slope = static_cast<double>(level[i] - level[n]) / distance[k];
        if (slope > steepest) {
          steepest = slope;
          receiver[i] = static_cast<uint32_t>(n);
        }
      }
    }
}

}  // namespace

bool IsBaseLevel(const int32_t* heights, int width, int height, int x, int y) {
  if (x == 0 || y == 0 || x == width - 1 || y == height - 1) return true;
  for (int k = 0; k < 8; ++k)
    if (heights[static_cast<size_t>(y + kDy[k]) * static_cast<size_t>(width) + static_cast<size_t>(x + kDx[k])] ==
        kFixedHole)
      return true;
  return false;
}

WorkEnd RouteFlow(const int32_t* heights, int width, int height, CellSpacing cell, int threads, FlowGraph& graph) {
  assert(width > 0 && height > 0 && threads >= 1);
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  assert(count < (uint64_t{1} << 32));
  graph.width = width;
  graph.height = height;
  graph.stack.clear();
  graph.stack.reserve(count);
  graph.lakes.clear();
  graph.receiver.resize(count);
  graph.level.resize(count);
  std::vector<uint8_t> seen(count, 0);
  FloodQueue queue;
  std::vector<uint32_t> pit;  // Barnes' queue of the samples the flood reaches without rising
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint32_t i = static_cast<uint32_t>(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x));
      graph.receiver[i] = i;
      graph.level[i] = heights[i];
      if (heights[i] == kFixedHole) {
        seen[i] = 1;
      } else if (IsBaseLevel(heights, width, height, x, y)) {
        seen[i] = 1;
        queue.Push(FloodKey(heights[i], i));
      }
    }
  size_t pit_next = 0;
  uint32_t outlet = 0;
  size_t run_first = 0;
  bool run_deep = false;
  auto end_run = [&] {
    if (run_deep)
      graph.lakes.push_back({static_cast<uint32_t>(run_first), static_cast<uint32_t>(graph.stack.size() - run_first), outlet});
    run_deep = false;
  };
  while (pit_next < pit.size() || !queue.empty()) {
    uint32_t c;
    if (pit_next < pit.size()) {
      c = pit[pit_next++];
      run_deep |= heights[c] < graph.level[c];
    } else {
      end_run();
      pit.clear();
      pit_next = 0;
      c = static_cast<uint32_t>(queue.Pop());
      outlet = c;
      run_first = graph.stack.size() + 1;
    }
    graph.stack.push_back(c);
    const int cx = static_cast<int>(c % static_cast<uint32_t>(width)), cy = static_cast<int>(c / static_cast<uint32_t>(width));
    for (int k = 0; k < 8; ++k) {
      const int nx = cx + kDx[k], ny = cy + kDy[k];
      if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
      const uint32_t n = static_cast<uint32_t>(static_cast<size_t>(ny) * static_cast<size_t>(width) + static_cast<size_t>(nx));
      if (seen[n]) continue;
      seen[n] = 1;
      graph.receiver[n] = c;
      if (heights[n] <= graph.level[c]) {
        graph.level[n] = graph.level[c];
        pit.push_back(n);
      } else {
        queue.Push(FloodKey(heights[n], n));
      }
    }
  }
  end_run();
  if (BreakRequest) return WorkEnd::kStopped;

  const size_t pieces = static_cast<size_t>((height + kBandRows - 1) / kBandRows);
  auto make = [&](int, size_t, size_t piece) {
    const int first = static_cast<int>(piece) * kBandRows;
    SteepestRows(graph, heights, cell, first, std::min(kBandRows, height - first), graph.receiver.data());
  };
  auto take = [](size_t, size_t) { return true; };
  auto idle = [] { return !BreakRequest; };
  return RunInOrder(threads, 4, pieces, make, take, idle, std::chrono::milliseconds(100));
}

void AccumulateDrainage(FlowGraph& graph) {
  graph.drainage.assign(graph.receiver.size(), 0);
  for (const uint32_t i : graph.stack) graph.drainage[i] = 1;
  for (size_t p = graph.stack.size(); p-- > 0;) {
    const uint32_t i = graph.stack[p];
    if (graph.receiver[i] != i) graph.drainage[graph.receiver[i]] += graph.drainage[i];
  }
}

double ReceiverDistance(const FlowGraph& graph, uint32_t sample, CellSpacing cell) {
  const uint32_t r = graph.receiver[sample];
  const uint32_t w = static_cast<uint32_t>(graph.width);
  const bool across = sample % w != r % w, along = sample / w != r / w;
  if (across && along) return std::sqrt(cell.east_west * cell.east_west + cell.north_south * cell.north_south);
  return across ? cell.east_west : along ? cell.north_south : 0;
}
