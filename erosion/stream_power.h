// Rivers by the stream-power law, dh/dt = -K A^m S^n with m = 0.5 and
// n = 1, solved implicitly over the flow graph's stack in one pass
// (Braun and Willett 2013): each sample's new height from its receiver's,
// which the stack gives first, so that any step is stable and no sample is
// cut below its receiver. A sample under a lake's level is not cut: the
// lake takes what the rivers carry into it, laid flat from its floor up to
// at most its spill, and the rest goes on over the outlet; what reaches a
// base level leaves the map. Heights are whole fixed units, so that what is
// laid down is exactly what was cut, less what left.
#ifndef KOLM_EROSION_STREAM_POWER_H_
#define KOLM_EROSION_STREAM_POWER_H_

#include <cstdint>
#include <vector>

#include "erosion/droplets.h"
#include "erosion/flow_graph.h"

// In fixed units times samples.
struct StreamTally {
  int64_t cut = 0;   // taken by the rivers
  int64_t laid = 0;  // laid down in lakes
  int64_t left = 0;  // carried off at the base levels
};

// One step of the rivers over heights, whose graph (with its drainage) is
// given, tree by tree on up to threads threads with the same result on
// any: erodibility_years is K times the step's years (K in 1/yr for A in
// m^2). No sample is left higher over its receiver than critical_slope
// (rise over run; infinity for no limit): what stands above it slides and
// is carried on as what the river cuts. The graph's scratch is used.
WorkEnd StreamPowerStep(std::vector<int32_t>& heights, FlowGraph& graph, CellSpacing cell, double erodibility_years,
                        double critical_slope, int threads, StreamTally& tally);

#endif  // KOLM_EROSION_STREAM_POWER_H_
