/*
 * Makes noise heights for the erosion and hands them to it: the world's edges and the area to
 * erode settle how much noise is needed, and that noise goes to the eroder in one call.
 */
#include "world/noise_erosion.h"

#include <cassert>

#include "world/mask_jobs.h"

ErosionWorld ErodedWorld(const Options& options) {
  const bool endless = Tiled(options.tiles) && !options.size_given;
  return {!endless, options.width, options.height};
}

ErosionEnd ErodeNoise(const Plan& plan, const Source& source, Progress& progress, FixedArea& eroded) {
  // The midpoint method's map is never eroded: only the noise is.
  assert(source.grown == nullptr && source.eroded == nullptr && !plan.jobs.empty());
  const ErosionWorld world = ErodedWorld(plan.options);
  const Area area = ErodedArea(plan.options, plan.jobs);
  // The noise is made over this area rather than the one eroded, so its corner is passed along to
  // place the samples in the world.
  const Area input = ErosionInputArea(world, area, plan.options.erosion);
  ErosionTally tally;
  const MapUnits& units = plan.options.units;
  return ErodeArea(NoiseMap(plan, source.noise, input), input.x, input.y, world, area, {units.cell_size, RowSpacing(units)},
                   plan.options.erosion, plan.options.threads, progress, tally, eroded);
}

FixedArea NoiseHeights(const Plan& plan, const Source& source, const Area& area) {
  // Sized in full first, since FixedOfArea fills it through a bare pointer.
  FixedArea heights{area, std::vector<int32_t>(static_cast<size_t>(area.width * area.height))};
  FixedOfArea(NoiseMap(plan, source.noise, area), area.x, area.y, area, heights.heights.data());
  return heights;
}
