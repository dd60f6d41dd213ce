// The fixed grid of blocks that erosion is cut into: a block's droplets start
// round its core and never reach past its window, the core and a margin round
// it. The blocks are eroded in four phases, by the parity of their column
// and row; the windows of one phase never overlap, so its blocks are eroded
// at once on any threads, each from the heights the phases before left, and
// the result is that of one sequence of droplets, block after block. A
// sample's result depends only on the blocks of the last phase whose windows
// hold it, theirs on those of the phase before, and so on: an area needs
// the blocks that NeededBlocks lists, and nothing else.
#ifndef KOLM_EROSION_BLOCK_GRID_H_
#define KOLM_EROSION_BLOCK_GRID_H_

#include <cstdint>
#include <vector>

#include "erosion/droplets.h"

constexpr int kBlockSide = 256;
// A block's droplets start up to kStartSpread samples beyond its core, so
// that neighbours share the starts along their edge and the water there
// comes from both, early and late, rather than all of one before all of the
// other; the windows of a phase, apart by a block, still do not overlap.
constexpr int kStartSpread = kBlockSide / 2 - kDropletReach;
constexpr int kBlockMargin = kStartSpread + kDropletReach;

// A rectangle of samples [x, x + width) x [y, y + height) of the world.
struct Area {
  int64_t x = 0, y = 0, width = 0, height = 0;
};

// What erosion sees round an area: a map, whose edges droplets leave by, or
// a world without edges (kolmworld's noise), where every block is whole.
struct ErosionWorld {
  bool bounded = true;
  int64_t width = 0, height = 0;  // a bounded world's
};

// The blocks whose windows meet the area: columns and rows, inclusive.
struct BlockSpan {
  int64_t first_column = 0, last_column = -1, first_row = 0, last_row = -1;
};

BlockSpan BlocksMeeting(const ErosionWorld& world, const Area& area);

// A block's core and its window, cut to a bounded world.
Area BlockCore(const ErosionWorld& world, int64_t column, int64_t row);
Area BlockWindow(const ErosionWorld& world, int64_t column, int64_t row);

// The area grown by margin samples each way, cut to a bounded world.
Area Grown(const ErosionWorld& world, const Area& area, int64_t margin);

constexpr int kPhases = 4;

int PhaseOf(int64_t column, int64_t row);

struct Block {
  int64_t column, row;
};

// The blocks of each phase whose result reaches the area, and the area of
// the input they read (which holds the area).
struct NeededBlocks {
  std::vector<Block> phases[kPhases];
  Area input;
};

NeededBlocks BlocksNeeded(const ErosionWorld& world, const Area& area);

// The overlap of two areas (empty: width or height 0).
Area Overlap(const Area& a, const Area& b);

#endif  // KOLM_EROSION_BLOCK_GRID_H_
