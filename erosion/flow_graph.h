// The flow graph of a height field whose closed depressions are routed
// through: a priority flood from the base levels (the map's edge, and the
// samples beside a hole, which water leaves into as it leaves over the
// edge) visits every sample once, lowest first, and gives each the
// neighbour it was reached from, so that every sample, pits and flats
// included, drains to a base level (Barnes, Lehman and Mulla 2014). The
// order of the visits is a stack in the sense of Braun and Willett 2013:
// each sample after its receiver. Where the filled surface falls to a
// neighbour, the receiver is the steepest such neighbour (D8); on the flat
// of a filled depression it is the one the flood came from. A depression
// is the run of samples the flood reached from its spill without rising
// (Cordonnier et al. 2019 route through such lakes likewise): one lake
// after its outlet in the stack, so that what fills it can be taken as a
// whole. Ties go to the lower index: the graph is one for given heights.
#ifndef KOLM_EROSION_FLOW_GRAPH_H_
#define KOLM_EROSION_FLOW_GRAPH_H_

#include <cstdint>
#include <vector>

#include "erosion/droplets.h"
#include "kit/ordered_work.h"

// A run of the stack that the flood filled from the outlet before it.
struct Lake {
  uint32_t first, count;  // stack positions
  uint32_t outlet;        // the sample the run spills over
};

struct FlowGraph {
  int width = 0, height = 0;
  std::vector<uint32_t> stack;     // every sample but holes, each after its receiver
  std::vector<uint32_t> receiver;  // a base level's and a hole's is itself
  std::vector<int32_t> level;      // the heights with depressions filled to their spill
  std::vector<Lake> lakes;
  std::vector<uint32_t> drainage;  // samples that drain through each, itself included
};

// Whether water leaves the map at the sample: on its edge, or beside a hole.
bool IsBaseLevel(const int32_t* heights, int width, int height, int x, int y);

// The graph of width x height heights in fixed units (kFixedHole: a hole),
// the receivers chosen on up to threads threads with the same result on
// any; scratch of graph reused.
WorkEnd RouteFlow(const int32_t* heights, int width, int height, CellSpacing cell, int threads, FlowGraph& graph);

// The drainage of every sample, summed in reverse stack order.
void AccumulateDrainage(FlowGraph& graph);

// Metres from a sample to its receiver (0 for its own).
double ReceiverDistance(const FlowGraph& graph, uint32_t sample, CellSpacing cell);

#endif  // KOLM_EROSION_FLOW_GRAPH_H_
