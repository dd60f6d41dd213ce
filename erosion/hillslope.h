// Hillslopes by linear diffusion, dh/dt = D (d2h/dx2 + d2h/dy2), in one
// implicit step of the rows and then one of the columns (backward Euler in
// each direction, locally one-dimensional), stable at any step and making
// no new high or low. Each row and each column is solved alone in a fixed
// order, so that they may be done on any threads with the same result.
// Nothing crosses the map's edge or into a hole; the samples that keep
// their height give and take what diffuses to them.
#ifndef KOLM_EROSION_HILLSLOPE_H_
#define KOLM_EROSION_HILLSLOPE_H_

#include <cstdint>
#include <vector>

#include "erosion/droplets.h"
#include "kit/ordered_work.h"

// The diffusion of square metres (D times the years) over the width x
// height heights; fixed marks the samples that keep their height (1) and
// holes (2). gained is the change of the sum of the other samples, what
// came in through the fixed ones less what went out, in fixed units times
// samples.
WorkEnd DiffuseHillslopes(std::vector<int32_t>& heights, int width, int height, const std::vector<uint8_t>& fixed,
                          CellSpacing cell, double square_metres, int threads, int64_t& gained);

#endif  // KOLM_EROSION_HILLSLOPE_H_
