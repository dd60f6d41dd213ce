#include "world/noise_erosion.h"

#include <cassert>

ErosionWorld ErodedWorld(const Options& options) {
  const bool endless = Tiled(options.tiles) && !options.size_given;
  return {!endless, options.width, options.height};
}

ErosionEnd ErodeNoise(const Plan& plan, const Source& source, Progress& progress, FixedArea& eroded) {
  // The midpoint method's map is never eroded: only the noise is.
  assert(source.grown == nullptr && source.eroded == nullptr && !plan.jobs.empty());
  const ErosionWorld world = ErodedWorld(plan.options);
  const Area area = AreaOfJobs(plan.jobs);
  const Area input = ErosionInputArea(world, area, plan.options.erosion);
  ErosionTally tally;
  const MapUnits& units = plan.options.units;
  return ErodeArea(NoiseMap(plan, source.noise, input), input.x, input.y, world, area, {units.cell_size, RowSpacing(units)},
                   plan.options.erosion, plan.options.threads, progress, tally, eroded);
}
