// The maps of a plan into their files: each map put in place whole once
// written (a failure leaves the name as it was), and the mosaic of a block
// of tiles. A block's folder that is missing is made with its first map; a
// run that fails or is broken off before the last is in place takes it
// back with the maps it put in it.
#ifndef KOLM_WORLD_MAP_JOBS_H_
#define KOLM_WORLD_MAP_JOBS_H_

#include <string>
#include <string_view>
#include <vector>

#include "world/map_writer.h"
#include "world/world_plan.h"

// Every file the plan writes, each to be guarded before the first is
// made.
std::vector<std::string> OutputNames(const Plan& plan);

// "Error opening output file!" when the outputs cannot be made where they
// are named: a block's folder that is neither there nor can be made, or an
// output that is standard output; else empty.
std::string_view OutputsProblem(const Plan& plan);

// Every job's map from the source, with a progress bar of samples; the
// limits of the samples written.
JobEnd WriteJobs(const Plan& plan, const Source& source, Limits& limits);

JobEnd WriteMosaic(const Options& options);

#endif  // KOLM_WORLD_MAP_JOBS_H_
