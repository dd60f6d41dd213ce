/*
 * Turns a map's samples into whole-number heights, erodes them by one of two models and cuts the
 * asked area out of the result. The landscape model evolves the whole map at once. The other runs
 * droplets block by block, phase after phase, on one shared array, then settles slopes on a copy
 * cut down to what that step needs. Both work on more ground than is asked for, so a caller first
 * gets the rectangle to supply from ErosionInputArea, and the same block layout is worked out
 * again during the run. A run that is stopped or runs out of memory leaves the result unset.
 */
#include "erosion/erode_map.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cmath>
#include <new>
#include <utility>

#include "erosion/thermal.h"
#include "kit/break_request.h"
#include "kit/ordered_work.h"

namespace {

constexpr auto kProgressInterval = std::chrono::milliseconds(100);

// The thermal erosion's reach, in samples: a map settles whole, a part of
// a world without edges in its sweeps.
int64_t ThermalReach(const ErosionWorld& world, const ErosionParams& params) {
  // With no angle set the step is off, and the area needs no margin for it.
  if (params.thermal_degrees <= 0) return 0;
  return world.bounded ? std::max(world.width, world.height) : int64_t{kThermalSweeps} * kThermalSweepReach;
}

// The count depends on the core alone, so a block gets the same droplets whichever area is asked
// for. At 0.3 a sample, a core of 64 by 64 gets 1228.8, rounded to 1229.
uint64_t DropletsOfCore(const Area& core, double droplets) {
  return static_cast<uint64_t>(std::llround(droplets * static_cast<double>(core.width * core.height)));
}

// The input's samples of an area, in fixed units, rows of area.width.
void FixedOfInput(const Map& input, int64_t input_x, int64_t input_y, const Area& area, int32_t* out) {
  assert(area.x >= input_x && area.y >= input_y && area.x + area.width <= input_x + input.width &&
         area.y + area.height <= input_y + input.height);
  for (int64_t y = 0; y < area.height; ++y) {
    // Both areas are in world coordinates, so the input's origin is subtracted first: with the
    // input at x = 100 and the area at x = 130, each row is read from its column 30.
    const size_t row = static_cast<size_t>(area.y - input_y + y) * static_cast<size_t>(input.width) +
                       static_cast<size_t>(area.x - input_x);
    int32_t* const to = out + static_cast<size_t>(y * area.width);
    for (int64_t x = 0; x < area.width; ++x) to[x] = FixedOfMetres(MetresAt(input, row + static_cast<size_t>(x)));
  }
}

// What a worker's block did, waiting to be counted.
struct BlockTally {
  DropletTally moved;
  uint64_t droplets = 0;
};

// A refusal counts as done here; only lack of memory and a stop are told apart.
ErosionEnd EndOfWork(WorkEnd end) {
  return end == WorkEnd::kOutOfMemory ? ErosionEnd::kOutOfMemory
         : end == WorkEnd::kStopped   ? ErosionEnd::kStopped
                                      : ErosionEnd::kDone;
}

// The whole map evolved, settled to the talus, and the area cut out of it.
ErosionEnd ErodeLandscape(FixedArea heights, const ErosionWorld& world, const Area& area, CellSpacing cell,
                          const ErosionParams& params, int threads, Progress& progress, ErosionTally& tally,
                          FixedArea& result) {
  assert(world.bounded && heights.area.x == 0 && heights.area.y == 0 && heights.area.width == world.width &&
         heights.area.height == world.height);
  const int width = static_cast<int>(world.width), height = static_cast<int>(world.height);
  WorkEnd end = EvolveLandscape(heights.heights, width, height, cell, params.landscape, threads, progress, tally.landscape);
  // Settling follows only a completed evolution. After a refused one the heights are cut and
  // returned as they stand, and the end is still kDone.
  if (end == WorkEnd::kDone && params.thermal_degrees > 0)
    end = SettleToTalus(heights.heights, width, height, TalusOf(params.thermal_degrees, cell), threads);
  if (end != WorkEnd::kDone && end != WorkEnd::kRefused) return EndOfWork(end);
  result = CutHeights(std::move(heights), area);
  return ErosionEnd::kDone;
}

}  // namespace

// A stop gives an empty text, just as success does.
std::string_view ErosionEndMessage(ErosionEnd end) {
  return end == ErosionEnd::kOutOfMemory ? "Not enough memory!" : "";
}

// Takes the heights by value so that a caller can move them in: when the area is the whole of
// them, the same buffer comes back without a copy. Otherwise the old and the new buffer exist side
// by side until the copy ends.
FixedArea CutHeights(FixedArea heights, const Area& area) {
  const Area& all = heights.area;
  assert(area.x >= all.x && area.y >= all.y && area.x + area.width <= all.x + all.width &&
         area.y + area.height <= all.y + all.height);
  if (area.x == all.x && area.y == all.y && area.width == all.width && area.height == all.height) return heights;
  FixedArea part{area, std::vector<int32_t>(static_cast<size_t>(area.width * area.height))};
  for (int64_t y = 0; y < area.height; ++y)
    std::copy_n(heights.heights.data() + static_cast<size_t>((area.y - all.y + y) * all.width + area.x - all.x),
                area.width, part.heights.data() + static_cast<size_t>(y * area.width));
  return part;
}

int32_t FixedOfMetres(double metres) {
  // The limit, about 524287.8 m, lies just inside the int32_t range, so the cast can't overflow
  // and a very low height can't turn into kFixedHole, which is INT32_MIN. Within it, 1.5 m becomes
  // 6144.
  constexpr double kMost = 2147483000.0 / kFixedUnitsPerMetre;
  // Only NaN differs from itself. It has to be caught before the clamp and the rounding, which
  // give no usable number for it.
  if (!(metres == metres)) return kFixedHole;
  return static_cast<int32_t>(std::llround(std::clamp(metres, -kMost, kMost) * kFixedUnitsPerMetre));
}

// For droplets the area grows by the thermal reach first and is then widened to the blocks that
// touch it. ErodeHeights asserts exactly this rectangle, so the two must derive it in the same
// way.
Area ErosionInputArea(const ErosionWorld& world, const Area& area, const ErosionParams& params) {
  if (params.model == ErosionModel::kLandscape) {
    assert(world.bounded);
    return {0, 0, world.width, world.height};
  }
  return BlocksNeeded(world, Grown(world, area, ThermalReach(world, params))).input;
}

// Blocks count whole, even where they stick out of the area, so this can exceed the area's samples
// times the density. It is the same sum that a full run adds to progress.done.
uint64_t DropletsOfArea(const ErosionWorld& world, const Area& area, const ErosionParams& params) {
  const NeededBlocks needed = BlocksNeeded(world, Grown(world, area, ThermalReach(world, params)));
  uint64_t count = 0;
  for (const std::vector<Block>& phase : needed.phases)
    for (const Block& block : phase) count += DropletsOfCore(BlockCore(world, block.column, block.row), params.droplets);
  return count;
}

uint64_t ErosionWorkOfArea(const ErosionWorld& world, const Area& area, const ErosionParams& params) {
  if (params.model == ErosionModel::kLandscape) return static_cast<uint64_t>(LandscapeSteps(params.landscape));
  return DropletsOfArea(world, area, params);
}

std::string_view ErosionWorkUnits(const ErosionParams& params) {
  return params.model == ErosionModel::kLandscape ? "steps" : "droplets";
}

// The caller provides room for area.width * area.height values at out, and the area must lie
// within the map.
void FixedOfArea(const Map& map, int64_t map_x, int64_t map_y, const Area& area, int32_t* out) {
  FixedOfInput(map, map_x, map_y, area, out);
}

ErosionEnd ErodeArea(Map input, int64_t input_x, int64_t input_y, const ErosionWorld& world,
                     const Area& area, CellSpacing cell, const ErosionParams& params, int threads,
                     Progress& progress, ErosionTally& tally, FixedArea& result) {
  assert(input.samples.size() ==
         static_cast<size_t>(input.width) * static_cast<size_t>(input.height) * SampleBytes(input.depth));
  const Area needed = ErosionInputArea(world, area, params);
  FixedArea heights{needed, std::vector<int32_t>(static_cast<size_t>(needed.width * needed.height))};
  FixedOfInput(input, input_x, input_y, needed, heights.heights.data());
  // Frees the input's samples before the erosion starts, so that they don't take up memory beside
  // the heights.
  input = Map{};
  return ErodeHeights(std::move(heights), world, area, cell, params, threads, progress, tally, result);
}

ErosionEnd ErodeHeights(FixedArea heights, const ErosionWorld& world, const Area& area, CellSpacing cell,
                        const ErosionParams& params, int threads, Progress& progress, ErosionTally& tally,
                        FixedArea& result) {
  // The thermal erosion needs the droplets' result as far round the area as it reaches.
  assert(threads >= 1 && area.width > 0 && area.height > 0);
  assert(!world.bounded || (area.x >= 0 && area.y >= 0 && area.x + area.width <= world.width &&
                            area.y + area.height <= world.height));
  assert(heights.heights.size() == static_cast<size_t>(heights.area.width * heights.area.height));
  assert(params.droplets >= 0 && params.thermal_degrees >= 0);
  if (params.model == ErosionModel::kLandscape) return ErodeLandscape(std::move(heights), world, area, cell, params, threads, progress, tally, result);
  const Area swept = Grown(world, area, ThermalReach(world, params));
  const NeededBlocks needed = BlocksNeeded(world, swept);
  assert(heights.area.x == needed.input.x && heights.area.y == needed.input.y &&
         heights.area.width == needed.input.width && heights.area.height == needed.input.height);

  constexpr size_t kSlotsPerWorker = 4;
  // Indexed by slot: 4 threads give 17 tallies, however many blocks a phase has.
  std::vector<BlockTally> tallies(kSlotsPerWorker * static_cast<size_t>(threads) + 1);
  // Phases run strictly one after another, and a later one erodes what the earlier ones left, so
  // their order is part of the result.
  for (const std::vector<Block>& phase : needed.phases) {
    if (params.droplets <= 0) break;
    // The windows of a phase are apart: each block erodes its own in place.
    auto make = [&](int, size_t slot, size_t piece) {
      const Block& block = phase[piece];
      const Area window = BlockWindow(world, block.column, block.row);
      const Area core = BlockCore(world, block.column, block.row);
      const Area& all = heights.area;
      const bool open = !world.bounded;
      // The view points into the shared array at the window's first sample, and its stride is the
      // full row of that array, not the window's width.
      const HeightWindow view{heights.heights.data() + static_cast<size_t>((window.y - all.y) * all.width + window.x - all.x),
                              static_cast<int>(window.width),
                              static_cast<int>(window.height),
                              static_cast<size_t>(all.width),
                              open || window.x > 0,
                              open || window.x + window.width < world.width,
                              open || window.y > 0,
                              open || window.y + window.height < world.height};
      BlockTally& block_tally = tallies[slot];
      block_tally.droplets = DropletsOfCore(core, params.droplets);
      // Slots are used again by later blocks, so nothing of the previous one may remain.
      block_tally.moved = {};
      // Starts are counted from the window's corner, as the view's own columns and rows are.
      const DropletStarts starts{static_cast<int>(core.x - window.x), static_cast<int>(core.y - window.y),
                                 static_cast<int>(core.width), static_cast<int>(core.height), kStartSpread};
      // The key comes from the seed and the block's place, not from the thread or slot, so the
      // outcome doesn't depend on how the work is shared out.
      RunDroplets(view, starts, block_tally.droplets, DropletKey(params.seed, block.column, block.row), cell,
                  params.droplet, block_tally.moved);
    };
    // Adds to the shared totals without a lock, so takes must not overlap one another.
    auto take = [&](size_t slot, size_t) {
      const BlockTally& block_tally = tallies[slot];
      tally.droplets += block_tally.droplets;
      tally.moved.taken += block_tally.moved.taken;
      tally.moved.lost += block_tally.moved.lost;
      progress.done += block_tally.droplets;
      return true;
    };
    auto idle = [&] {
      // Returning false asks for the run to end; the blocks already taken stay in the tally.
      if (BreakRequest) return false;
      ShowProgress(progress);
      return true;
    };
    switch (RunInOrder(threads, kSlotsPerWorker, phase.size(), make, take, idle, kProgressInterval)) {
      case WorkEnd::kDone:
      case WorkEnd::kRefused:
        break;
      case WorkEnd::kStopped:
        return ErosionEnd::kStopped;
      case WorkEnd::kOutOfMemory:
        return ErosionEnd::kOutOfMemory;
    }
  }

  // The blocks' surplus is dropped here, leaving the area plus the thermal margin.
  FixedArea swept_heights = CutHeights(std::move(heights), swept);
  heights = FixedArea{};
  if (params.thermal_degrees > 0) {
    const int width = static_cast<int>(swept.width), height = static_cast<int>(swept.height);
    const Talus talus = TalusOf(params.thermal_degrees, cell);
    std::vector<int32_t> scratch;
    // A bounded map is settled as a whole. Without edges a fixed number of sweeps runs instead,
    // and as the margin is that number times one sweep's reach, the cut at its rim can't influence
    // the asked area.
    const WorkEnd end = world.bounded ? SettleToTalus(swept_heights.heights, width, height, talus, threads)
                                      : ThermalSweeps(swept_heights.heights, width, height, talus, kThermalSweeps,
                                                      threads, scratch);
    if (end != WorkEnd::kDone) return end == WorkEnd::kOutOfMemory ? ErosionEnd::kOutOfMemory : ErosionEnd::kStopped;
  }
  // The margin has served its purpose and goes; with no thermal step there was none, and the
  // buffer passes through uncopied.
  result = CutHeights(std::move(swept_heights), area);
  return ErosionEnd::kDone;
}
