// Thermal erosion: material above the talus angle slides to the neighbours
// below until no pair of neighbours (the eight round a sample, the talus
// taken over the distance between them) is steeper than the talus by more
// than one fixed unit. A pair that slides comes to rest a little below the
// talus, as sand does after it starts to slide, so that what arrives later
// does not set the whole slope creeping again.
//
// A sweep visits the pairs of each of the four directions (east, south,
// south-east, south-west) in two passes, by the parity of their first
// sample's column along a row and of their upper row otherwise, so that
// the pairs of a pass share no sample: the result does not depend on the
// order they are taken in, and a sample after n sweeps depends only on the
// samples within n * kThermalSweepReach of it. Each pair trades a whole
// number of units from the higher to the lower and never more than brings
// them level, so the sum of the heights never changes, a height never
// leaves the range of the input, and the sum of their squares falls with
// each trade: the sweeps end. A hole (kFixedHole) neither gives nor takes.
//
// Moving material down a slope of n samples takes of the order of n * n
// sweeps, so a map is first settled at coarser scales: blocks of 2^k
// samples, from the largest down to 2, trade whole units between their
// means as the samples do (what a block gives taken from its samples in
// proportion to their height above the map's lowest, what it takes laid
// in proportion to their depth below the highest), then the samples are
// swept until settled. The coarse scales
// only bring the heights near the end; the sweeps decide it. As they move
// material between the means of blocks, a slope far steeper than the talus
// over hundreds of samples ends gentler than sweeps alone would leave it.
// They read the whole map, so only a whole map settles that way.
#ifndef KOLM_EROSION_THERMAL_H_
#define KOLM_EROSION_THERMAL_H_

#include <cstdint>
#include <vector>

#include "erosion/droplets.h"
#include "kit/ordered_work.h"

// The sweeps of a part of a world without edges, which has no whole to
// settle: as far as they reach (126 samples), within the margin that the
// droplets' blocks read anyway; they bring gully walls down to the talus.
constexpr int kThermalSweeps = 21;

// How far a sweep reaches, in samples: two passes in each of three
// directions that move along a row, and as many along a column.
constexpr int kThermalSweepReach = 6;

// The most a neighbour may lie below a sample, in fixed units: east or
// west, north or south, and along a diagonal.
struct Talus {
  int32_t east_west, north_south, diagonal;
};

Talus TalusOf(double degrees, CellSpacing cell);

// Up to sweeps sweeps over the width x height heights, on up to threads
// threads, ending at the first that moves nothing; scratch holds what each
// band of rows moved. Not done when a break stopped it or memory ran out.
WorkEnd ThermalSweeps(std::vector<int32_t>& heights, int width, int height, Talus talus, int sweeps, int threads,
                      std::vector<int32_t>& scratch);

// The heights settled: the coarse scales, then sweeps until no pair is
// steeper than the talus by more than one unit.
WorkEnd SettleToTalus(std::vector<int32_t>& heights, int width, int height, Talus talus, int threads);

#endif  // KOLM_EROSION_THERMAL_H_
