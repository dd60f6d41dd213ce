// Thermal erosion: material above the talus angle slides to the neighbours
// below, in sweeps that each compute every sample from the heights before
// the sweep (Jacobi's way), so that the result does not depend on the order
// samples are visited in, and a sample after n sweeps depends only on the
// samples within 2n of it (a sweep looks at the neighbours of neighbours).
// Each of the eight neighbours' pairs trades the
// same whole amount both ways, so the sum of the heights never changes; a
// hole (kFixedHole) neither gives nor takes.
#ifndef KOLM_EROSION_THERMAL_H_
#define KOLM_EROSION_THERMAL_H_

#include <cstdint>
#include <vector>

#include "erosion/droplets.h"
#include "kit/ordered_work.h"

// Sweeps of a run: enough for the slopes of eroded noise to come within a
// sample's rounding of the talus angle.
constexpr int kThermalSweeps = 64;

// The most a neighbour may lie below a sample, in fixed units: east or
// west, north or south, and along a diagonal.
struct Talus {
  int32_t east_west, north_south, diagonal;
};

Talus TalusOf(double degrees, CellSpacing cell);

// For rows [first_row, first_row + rows) of the width x height heights, how
// many neighbours lie below each sample by more than the talus, and how many
// above it; the samples beyond the rectangle and holes are taken as absent.
void SteepCounts(const int32_t* heights, int width, int height, int first_row, int rows, Talus talus,
                 uint8_t* below, uint8_t* above);

// One sweep of those rows from before, with its counts, into after.
void ThermalSweepRows(const int32_t* before, const uint8_t* below, const uint8_t* above, int width, int height,
                      int first_row, int rows, Talus talus, int32_t* after);

// sweeps sweeps over the whole rectangle, on up to threads threads; scratch
// is the second buffer, resized as needed. Not done when a break stopped it
// or memory ran out.
WorkEnd ThermalSweeps(std::vector<int32_t>& heights, int width, int height, Talus talus, int sweeps, int threads,
                      std::vector<int32_t>& scratch);

#endif  // KOLM_EROSION_THERMAL_H_
