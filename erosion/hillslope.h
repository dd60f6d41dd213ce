// Hillslopes by linear diffusion, dh/dt = D (d2h/dx2 + d2h/dy2), in
// explicit steps short enough to be stable and to make no new high or low
// (at most an eighth of a difference crosses a side in one), each
// computed from the heights before it, so that rows may be done on any
// threads with the same result. What crosses a side is a whole number of
// fixed units, the same both ways: material only comes or goes at the
// samples that keep their height; nothing crosses the map's edge, and
// holes take no part.
#ifndef KOLM_EROSION_HILLSLOPE_H_
#define KOLM_EROSION_HILLSLOPE_H_

#include <cstdint>
#include <vector>

#include "erosion/droplets.h"
#include "kit/ordered_work.h"

// The explicit steps that spread square metres of diffusion (D times the
// years) stably over cells of that spacing.
int HillslopeSubsteps(double square_metres, CellSpacing cell);

// The diffusion of square metres over the width x height heights; fixed
// marks the samples that keep their height (1) and holes (2). gained is
// what came in through the fixed samples less what went out, in fixed
// units times samples. scratch is the second buffer.
WorkEnd DiffuseHillslopes(std::vector<int32_t>& heights, int width, int height, const std::vector<uint8_t>& fixed,
                          CellSpacing cell, double square_metres, int threads, std::vector<int32_t>& scratch,
                          int64_t& gained);

#endif  // KOLM_EROSION_HILLSLOPE_H_
