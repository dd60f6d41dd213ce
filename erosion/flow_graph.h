// The flow graph of a height field whose closed depressions are routed
// through. Each sample drains to its steepest lower neighbour (D8), the
// fall to each counted with up to a quarter metre of unevenness scattered
// by the sample's index, so that paths down a plane do not run parallel; the
// trees of that graph end at the base levels (the map's edge, and the
// samples beside a hole, which water leaves into as it leaves over the
// edge) or at pits. A pit's basin spills over its lowest pass, found on
// the graph of the basins and their passes from the base levels up
// (Cordonnier, Bovy and Braun 2019): the path from the pass down to the
// pit is turned to run out over the pass, so that every sample drains to a
// base level. The water of a basin stands to the highest pass on its way
// out (the heights a priority flood fills it to); the samples under that
// level are its lake, one run of the stack after the sample it spills
// over, so that what fills it can be taken as a whole. The stack (Braun
// and Willett 2013) holds each sample after its receiver, tree after tree
// of the base levels in index order; a tree's trunk first, then the parts
// that hang from it, so that the parts may be solved on threads. Ties go
// to the lower index: the graph is one for given heights, whatever the
// threads.
#ifndef KOLM_EROSION_FLOW_GRAPH_H_
#define KOLM_EROSION_FLOW_GRAPH_H_

#include <chrono>
#include <cstdint>
#include <new>
#include <vector>

#include "erosion/droplets.h"
#include "kit/break_request.h"
#include "kit/ordered_work.h"

// A run of the stack under the water of a basin.
struct Lake {
  uint32_t first, count;  // stack positions
  uint32_t outlet;        // the sample the water spills over, before the run in the stack
  int32_t level;          // the water's height
};

// The samples draining to one base level: a run of the stack, its trunk
// (the samples that drain the most, first) and then its parts, each a run
// of the samples draining through its first sample, which may be solved
// apart once the trunk is. The lakes of the trunk, and the parts.
struct FlowTree {
  uint32_t first, count, trunk;
  uint32_t first_lake, lake_count;
  uint32_t first_part, part_count;
};

struct FlowPart {
  uint32_t first, count;
  uint32_t first_lake, lake_count;
};

// The neighbours in the order of their index: north-west, north, north-east, west, east, south-west, south, south-east.
constexpr int kNeighbourX[8] = {-1, 0, 1, -1, 1, -1, 0, 1};
constexpr int kNeighbourY[8] = {-1, -1, -1, 0, 0, 1, 1, 1};
// The direction of a base level, a hole, and of nothing yet.
constexpr uint8_t kToItself = 8;

struct FlowGraph {
  int width = 0, height = 0;
  std::vector<uint32_t> stack;     // every sample but holes, each after its receiver
  std::vector<uint8_t> direction;  // to each sample's receiver: a neighbour 0-7, or kToItself
  std::vector<FlowTree> trees;
  std::vector<FlowPart> parts;
  std::vector<Lake> lakes;         // in stack order
  std::vector<uint32_t> drainage;  // samples that drain through each, itself included
  std::vector<uint32_t> scratch;   // of a sample each, for the graph's users too
  std::vector<uint8_t> marks;      // likewise
};

inline uint32_t Receiver(const FlowGraph& graph, uint32_t sample) {
  const uint8_t d = graph.direction[sample];
  if (d == kToItself) return sample;
  return static_cast<uint32_t>(static_cast<int64_t>(sample) + kNeighbourY[d] * static_cast<int64_t>(graph.width) +
                               kNeighbourX[d]);
}

// Whether water leaves the map at the sample: on its edge, or beside a hole.
bool IsBaseLevel(const int32_t* heights, int width, int height, int x, int y);

// The graph of width x height heights in fixed units (kFixedHole: a hole),
// with its drainage, made on up to threads threads with the same result on
// any; the vectors of graph reused.
WorkEnd RouteFlow(const int32_t* heights, int width, int height, CellSpacing cell, int threads, FlowGraph& graph);

// The pieces made on up to threads threads and taken in order, as
// RunInOrder makes them, with kSlotsPerWorker slots a worker; made on the
// calling thread where one thread or one piece would make them all.
constexpr size_t kSlotsPerWorker = 4;
inline size_t Slots(int threads) { return kSlotsPerWorker * static_cast<size_t>(threads) + 1; }
template <typename Make, typename Take>
WorkEnd InPieces(int threads, size_t pieces, Make&& make, Take&& take) {
  if (threads == 1 || pieces <= 1) {
    for (size_t piece = 0; piece < pieces; ++piece) {
      if (BreakRequest) return WorkEnd::kStopped;
      try {
        make(0, 0, piece);
      } catch (const std::bad_alloc&) {
        return WorkEnd::kOutOfMemory;
      }
      if (!take(0, piece)) return WorkEnd::kRefused;
    }
    return BreakRequest ? WorkEnd::kStopped : WorkEnd::kDone;
  }
  return RunInOrder(threads, kSlotsPerWorker, pieces, make, take, [] { return !BreakRequest; },
                    std::chrono::milliseconds(100));
}

// Runs (trees or parts) in pieces of about samples each, the same on any
// threads: the first run of each piece, and the end.
template <typename Run>
std::vector<uint32_t> RunPieces(const std::vector<Run>& runs, uint64_t samples) {
  std::vector<uint32_t> pieces{0};
  uint64_t held = 0;
  for (uint32_t r = 0; r < runs.size(); ++r) {
    held += runs[r].count;
    if (held >= samples) {
      pieces.push_back(r + 1);
      held = 0;
    }
  }
  if (pieces.back() != runs.size()) pieces.push_back(static_cast<uint32_t>(runs.size()));
  return pieces;
}

// Metres to each neighbour.
void NeighbourDistances(CellSpacing cell, double* distance);

#endif  // KOLM_EROSION_FLOW_GRAPH_H_
