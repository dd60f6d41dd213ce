// The erosion of kolmworld's noise: the area of a plan's jobs eroded from
// the noise round it.
#ifndef KOLM_WORLD_NOISE_EROSION_H_
#define KOLM_WORLD_NOISE_EROSION_H_

#include "erosion/erode_map.h"
#include "kit/progress.h"
#include "world/map_samples.h"
#include "world/world_plan.h"

// What the erosion sees: the map of the options' size, whose edges water
// runs off, unless tiles are asked without a size: then the world has no
// edges and every tile fits its neighbours.
ErosionWorld ErodedWorld(const Options& options);

// The noise of the plan's jobs (of the whole map, with masks) eroded, from the noise round them: a tile is
// the same samples as that part of the map eroded whole, which for a map
// with edges is what kolmerode makes of the noise's map.
ErosionEnd ErodeNoise(const Plan& plan, const Source& source, Progress& progress, FixedArea& eroded);

// The heights of the noise over the area before its erosion, as the
// erosion reads them.
FixedArea NoiseHeights(const Plan& plan, const Source& source, const Area& area);

#endif  // KOLM_WORLD_NOISE_EROSION_H_
