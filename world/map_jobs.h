// The maps of a plan into their files: every output guarded before the
// first is made, each map put in place whole once written (a failure
// ends the tool with its message and leaves the name as it was), and the
// mosaic of a block of tiles. A block's folder that is missing is made
// with its first map; a run that fails or is broken off before the last
// is in place takes it back with the maps it put in it.
#ifndef KOLM_WORLD_MAP_JOBS_H_
#define KOLM_WORLD_MAP_JOBS_H_

#include "world/map_writer.h"
#include "world/world_plan.h"

void GuardOutputs(const Plan& plan);

// Every job's map from the source, with a progress bar of samples.
Limits WriteJobs(const Plan& plan, const Source& source);

void WriteMosaic(const Options& options);

#endif  // KOLM_WORLD_MAP_JOBS_H_
