#include "erosion/landscape_model.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "erosion/flow_graph.h"
#include "erosion/hillslope.h"
#include "erosion/stream_power.h"
#include "kit/break_request.h"

namespace {

// 1 for the samples that keep their height, 2 for holes.
std::vector<uint8_t> FixedSamples(const std::vector<int32_t>& heights, int width, int height) {
  std::vector<uint8_t> fixed(heights.size());
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const size_t i = static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
      fixed[i] = heights[i] == kFixedHole ? 2 : IsBaseLevel(heights.data(), width, height, x, y) ? 1 : 0;
    }
  return fixed;
}

// A sample that drains at least this many m^2 is a channel: the diffusion
// leaves its height, and what the slopes deliver to it the river carries
// off, so that at 10 m cells the slopes beside a small channel do not bury
// it and its slope keeps to the stream power's.
constexpr double kChannelArea = 1e4;

// The diffusion's fixed samples: holes, and the channels. The base levels
// take part, so that the slopes wear the map's edge down with the land
// within it instead of leaving it a wall.
void MarkChannels(const FlowGraph& graph, const std::vector<uint8_t>& fixed, CellSpacing cell,
                  std::vector<uint8_t>& marks) {
  const double sample_area = cell.east_west * cell.north_south;
  marks.resize(fixed.size());
  for (size_t i = 0; i < fixed.size(); ++i)
    marks[i] = fixed[i] == 2                                                                  ? 2
               : static_cast<double>(graph.drainage[i]) * sample_area >= kChannelArea ? 1
                                                                                        : 0;
}

// Uplift stops at the input's highest sample, so that no height leaves the
// input's range.
int32_t Lifted(int32_t height, int32_t lift, int32_t top) {
  return static_cast<int32_t>(std::max<int64_t>(height, std::min<int64_t>(static_cast<int64_t>(height) + lift, top)));
}

}  // namespace

int LandscapeSteps(const LandscapeParams& params) {
  assert(params.years >= 0);
  return static_cast<int>(std::ceil(params.years / kLandscapeStepYears));
}

WorkEnd EvolveLandscape(std::vector<int32_t>& heights, int width, int height, CellSpacing cell,
                        const LandscapeParams& params, int threads, Progress& progress, LandscapeTally& tally) {
  assert(width > 0 && height > 0 && threads >= 1);
  assert(heights.size() == static_cast<size_t>(width) * static_cast<size_t>(height));
  assert(params.erodibility >= 0 && params.softness >= 0 && params.uplift >= 0);
  const int steps = LandscapeSteps(params);
  if (steps == 0) return WorkEnd::kDone;
  const double years = params.years / steps;
  const std::vector<uint8_t> fixed = FixedSamples(heights, width, height);
  const int32_t lift =
      static_cast<int32_t>(std::round(params.uplift / 1000 * years * kFixedUnitsPerMetre));
  int32_t top = INT32_MIN;
  for (const int32_t h : heights) top = std::max(top, h);
  FlowGraph graph;
  std::vector<int64_t> carried;
  std::vector<uint8_t> kept;
  for (int step = 0; step < steps; ++step) {
    if (lift > 0)
      for (size_t i = 0; i < heights.size(); ++i)
        if (fixed[i] == 0) {
          const int32_t now = Lifted(heights[i], lift, top);
          tally.lifted += now - heights[i];
          heights[i] = now;
        }
    if (const WorkEnd end = RouteFlow(heights.data(), width, height, cell, threads, graph); end != WorkEnd::kDone)
      return end;
    AccumulateDrainage(graph);
    StreamTally rivers;
    StreamPowerStep(heights, graph, cell, params.erodibility * years, carried, rivers);
    tally.cut += rivers.cut;
    tally.laid += rivers.laid;
    tally.left += rivers.left;
    int64_t gained = 0;
    MarkChannels(graph, fixed, cell, kept);
    if (const WorkEnd end = DiffuseHillslopes(heights, width, height, kept, cell, params.softness * years, threads, gained);
        end != WorkEnd::kDone)
      return end;
    tally.left -= gained;
    ++progress.done;
    if (BreakRequest) return WorkEnd::kStopped;
    ShowProgress(progress);
  }
  return WorkEnd::kDone;
}
