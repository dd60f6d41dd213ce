/*
 * Works out which blocks reach an area and which samples they read. Cores and windows start as
 * plain rectangles, which CutTo trims to a bounded world. BlocksNeeded walks the phases backwards
 * and asks BlocksMeeting for the blocks round what the later phases read.
 */
#include "erosion/block_grid.h"

#include <algorithm>
#include <cassert>

namespace {

// The block of a sample, rounding down for the world's negative side.
int64_t BlockOf(int64_t sample) {
  // Plain division rounds towards zero and would put sample -1 in block 0; here -1 gives -(256 /
  // 256) = -1, and -257 gives -2.
  return sample >= 0 ? sample / kBlockSide : -((-sample + kBlockSide - 1) / kBlockSide);
}

Area CutTo(const ErosionWorld& world, Area area) {
  if (!world.bounded) return area;
  // The far edges are taken before x and y move: a window from -37, 330 wide, must end at 293, not
  // at 330.
  const int64_t x1 = std::min(area.x + area.width, world.width), y1 = std::min(area.y + area.height, world.height);
  area.x = std::max<int64_t>(area.x, 0);
  area.y = std::max<int64_t>(area.y, 0);
  area.width = std::max<int64_t>(x1 - area.x, 0);
  area.height = std::max<int64_t>(y1 - area.y, 0);
  return area;
}

}  // namespace

BlockSpan BlocksMeeting(const ErosionWorld& world, const Area& area) {
  BlockSpan span;
  // The default span ends before it starts, so loops over it do nothing.
  if (area.width <= 0 || area.height <= 0) return span;
  // Widening the area by the margin finds the same blocks as widening their cores: sample 256
  // looks from 219 to 293 and meets columns 0 and 1.
  span.first_column = BlockOf(area.x - kBlockMargin);
  span.last_column = BlockOf(area.x + area.width - 1 + kBlockMargin);
  span.first_row = BlockOf(area.y - kBlockMargin);
  span.last_row = BlockOf(area.y + area.height - 1 + kBlockMargin);
  if (world.bounded) {
    span.first_column = std::max<int64_t>(span.first_column, 0);
    span.first_row = std::max<int64_t>(span.first_row, 0);
    span.last_column = std::min(span.last_column, BlockOf(world.width - 1));
    span.last_row = std::min(span.last_row, BlockOf(world.height - 1));
  }
  return span;
}

Area BlockCore(const ErosionWorld& world, int64_t column, int64_t row) {
  return CutTo(world, {column * kBlockSide, row * kBlockSide, kBlockSide, kBlockSide});
}

Area BlockWindow(const ErosionWorld& world, int64_t column, int64_t row) {
  return CutTo(world, {column * kBlockSide - kBlockMargin, row * kBlockSide - kBlockMargin,
                       kBlockSide + 2 * kBlockMargin, kBlockSide + 2 * kBlockMargin});
}

Area Grown(const ErosionWorld& world, const Area& area, int64_t margin) {
  assert(margin >= 0);
  return CutTo(world, {area.x - margin, area.y - margin, area.width + 2 * margin, area.height + 2 * margin});
}

// & gives 1 for odd negative numbers too, where % would give -1.
int PhaseOf(int64_t column, int64_t row) { return static_cast<int>((column & 1) + 2 * (row & 1)); }

NeededBlocks BlocksNeeded(const ErosionWorld& world, const Area& area) {
  NeededBlocks needed;
  Area reach = area;
  for (int phase = kPhases - 1; phase >= 0; --phase) {
    const BlockSpan span = BlocksMeeting(world, reach);
    // The bounds grow apart from reach, which stays as it was until the phase is done, since
    // blocks of one phase do not feed each other.
    int64_t x0 = reach.x, y0 = reach.y, x1 = reach.x + reach.width, y1 = reach.y + reach.height;
    for (int64_t row = span.first_row; row <= span.last_row; ++row)
      for (int64_t column = span.first_column; column <= span.last_column; ++column) {
        if (PhaseOf(column, row) != phase) continue;
        needed.phases[phase].push_back({column, row});
        const Area window = BlockWindow(world, column, row);
        x0 = std::min(x0, window.x);
        y0 = std::min(y0, window.y);
        x1 = std::max(x1, window.x + window.width);
        y1 = std::max(y1, window.y + window.height);
      }
    reach = {x0, y0, x1 - x0, y1 - y0};
  }
  needed.input = reach;
  return needed;
}

Area Overlap(const Area& a, const Area& b) {
  const int64_t x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const int64_t x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
  return {x0, y0, std::max<int64_t>(x1 - x0, 0), std::max<int64_t>(y1 - y0, 0)};
}
