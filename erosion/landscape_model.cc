#include "erosion/landscape_model.h"

#include <algorithm>
#include <cassert>
#include <chrono>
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
// off, so that the slopes beside a channel do not bury it and its slope
// keeps to the stream power's. Smaller, the channels of 10 m cells run side
// by side on planes and stand as walls and slots where the slopes between
// them diffuse.
constexpr double kChannelArea = 1e5;

// The steepest a slope stands over its receiver, rise over run (31
// degrees): steeper ground slides into the river below, which carries it
// on. Without it the stream power's steady state on the smallest drainage
// areas stands steeper than rock can.
constexpr double kCriticalSlope = 0.6;

// The diffusion's fixed samples: holes, and the channels. The base levels
// take part, so that the slopes wear the map's edge down with the land
// within it instead of leaving it a wall.
WorkEnd MarkChannels(const FlowGraph& graph, const std::vector<uint8_t>& fixed, CellSpacing cell, int threads,
                     std::vector<uint8_t>& marks) {
  const uint32_t channel = static_cast<uint32_t>(std::ceil(kChannelArea / (cell.east_west * cell.north_south)));
  marks.resize(fixed.size());
  const size_t piece_samples = size_t{1} << 20;
  const size_t pieces = (fixed.size() + piece_samples - 1) / piece_samples;
  auto make = [&](int, size_t, size_t piece) {
    const size_t last = std::min(fixed.size(), (piece + 1) * piece_samples);
    for (size_t i = piece * piece_samples; i < last; ++i)
      marks[i] = fixed[i] == 2 ? 2 : graph.drainage[i] >= channel ? 1 : 0;
  };
  auto take = [](size_t, size_t) { return true; };
  auto idle = [] { return !BreakRequest; };
  return RunInOrder(threads, 4, pieces, make, take, idle, std::chrono::milliseconds(100));
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int LandscapeSteps(const LandscapeParams& params) {
  assert(params.years >= 0);
  return static_cast<int>(std::ceil(params.years / kLandscapeStepYears));
}

WorkEnd EvolveLandscape(std::vector<int32_t>& heights, int width, int height, CellSpacing cell,
                        const LandscapeParams& params, int threads, Progress& progress, LandscapeTally& tally,
                        LandscapeTimes* times) {
  assert(width > 0 && height > 0 && threads >= 1);
  assert(heights.size() == static_cast<size_t>(width) * static_cast<size_t>(height));
  assert(params.erodibility >= 0 && params.softness >= 0 && params.uplift >= 0);
  const int steps = LandscapeSteps(params);
  if (steps == 0) return WorkEnd::kDone;
  const double years = params.years / steps;
  const std::vector<uint8_t> fixed = FixedSamples(heights, width, height);
  const int32_t lift =
      static_cast<int32_t>(std::round(params.uplift / 1000 * years * kFixedUnitsPerMetre));
  FlowGraph graph;
  LandscapeTimes spent;
  for (int step = 0; step < steps; ++step) {
    auto start = std::chrono::steady_clock::now();
    if (lift > 0)
      for (size_t i = 0; i < heights.size(); ++i)
        if (fixed[i] == 0) {
          const int32_t now = static_cast<int32_t>(std::min<int64_t>(int64_t{heights[i]} + lift, INT32_MAX));
          tally.lifted += now - heights[i];
          heights[i] = now;
        }
    spent.uplift += Seconds(start);
    start = std::chrono::steady_clock::now();
    if (const WorkEnd end = RouteFlow(heights.data(), width, height, cell, threads, graph); end != WorkEnd::kDone)
      return end;
    spent.route += Seconds(start);
    start = std::chrono::steady_clock::now();
    StreamTally rivers;
    if (const WorkEnd end = StreamPowerStep(heights, graph, cell, params.erodibility * years, kCriticalSlope, threads, rivers);
        end != WorkEnd::kDone)
      return end;
    tally.cut += rivers.cut;
    tally.laid += rivers.laid;
    tally.left += rivers.left;
    spent.rivers += Seconds(start);
    start = std::chrono::steady_clock::now();
    int64_t gained = 0;
    if (const WorkEnd end = MarkChannels(graph, fixed, cell, threads, graph.marks); end != WorkEnd::kDone) return end;
    if (const WorkEnd end = DiffuseHillslopes(heights, width, height, graph.marks, cell, params.softness * years, threads, gained);
        end != WorkEnd::kDone)
      return end;
    tally.left -= gained;
    spent.hillslopes += Seconds(start);
    if (times != nullptr) *times = spent;
    ++progress.done;
    if (BreakRequest) return WorkEnd::kStopped;
    ShowProgress(progress);
  }
  return WorkEnd::kDone;
}
