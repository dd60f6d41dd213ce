/*
 * Routes flow over the after heights and hands out the graph's drainage, which stays untouched
 * unless the routing is done.
 */
#include "erosion/masks.h"

#include <utility>

#include "erosion/flow_graph.h"

WorkEnd MaskDrainage(const MaskInput& input, int threads, std::vector<uint32_t>& drainage) {
  FlowGraph graph;
  const WorkEnd end = RouteFlow(input.after, input.width, input.height, input.cell, threads, graph);
  if (end != WorkEnd::kDone) return end;
  drainage = std::move(graph.drainage);
  return WorkEnd::kDone;
}
