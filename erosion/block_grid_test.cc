#include "erosion/block_grid.h"

#include <gtest/gtest.h>

namespace {

TEST(BlockGrid, AWindowIsItsCoreAndTheMarginCutToTheMap) {
  const ErosionWorld map{true, 600, 300};
  // Block 2, 1 starts at (512, 256) and the map ends at 600 and 300, which leaves 88 x 44. Its
  // window gains the margin on the west and north sides only.
  const Area core = BlockCore(map, 2, 1);
  EXPECT_EQ(core.x, 512);
  EXPECT_EQ(core.width, 88);
  EXPECT_EQ(core.height, 44);
  const Area window = BlockWindow(map, 2, 1);
  EXPECT_EQ(window.x, 512 - kBlockMargin);
  EXPECT_EQ(window.width, 88 + kBlockMargin);
  EXPECT_EQ(window.y, 256 - kBlockMargin);
  const ErosionWorld open{false, 0, 0};
  const Area west = BlockWindow(open, -1, 0);
  EXPECT_EQ(west.x, -256 - kBlockMargin);
  EXPECT_EQ(west.width, 256 + 2 * kBlockMargin);
}

TEST(BlockGrid, TheBlocksMeetingAnAreaAreThoseWhoseWindowsHoldIt) {
  const ErosionWorld open{false, 0, 0};
  const BlockSpan span = BlocksMeeting(open, {256, 256, 257, 257});
  EXPECT_EQ(span.first_column, 0);
  EXPECT_EQ(span.last_column, 2);
  // A block's starts reach half a block past its core: every sample lies in
  // the windows of two blocks each way, and the middle of a block in only
  // those of it and the one beyond its nearer edge.
  const BlockSpan west = BlocksMeeting(open, {300, 300, 10, 10});
  EXPECT_EQ(west.first_column, 0);
  EXPECT_EQ(west.last_column, 1);
  const BlockSpan east = BlocksMeeting(open, {470, 470, 10, 10});
  EXPECT_EQ(east.first_column, 1);
  EXPECT_EQ(east.last_column, 2);
  const ErosionWorld map{true, 513, 513};
  const BlockSpan cut = BlocksMeeting(map, {0, 0, 513, 513});
  EXPECT_EQ(cut.first_row, 0);
  EXPECT_EQ(cut.last_row, 2);
}

// The last phase's blocks round the area, those of each phase before round
// what the later ones read, and the windows of a phase never overlap.
TEST(BlockGrid, AnAreaNeedsTheBlocksOfEachPhaseThatReachIt) {
  const ErosionWorld open{false, 0, 0};
  const NeededBlocks needed = BlocksNeeded(open, {300, 300, 10, 10});
  ASSERT_EQ(needed.phases[3].size(), 1u);
  EXPECT_EQ(needed.phases[3][0].column, 1);
  EXPECT_EQ(needed.phases[3][0].row, 1);
  // Block 1, 1 reads samples 219 to 548, which the windows of columns 0 and 2 in row 1 also meet.
  EXPECT_EQ(needed.phases[2].size(), 2u);
  for (const auto& phase : needed.phases)
    for (const Block& a : phase) {
      const Area window = BlockWindow(open, a.column, a.row);
      const Area inside = Overlap(window, needed.input);
      EXPECT_TRUE(inside.width == window.width && inside.height == window.height);
      for (const Block& b : phase) {
        if (a.column == b.column && a.row == b.row) continue;
        const Area overlap = Overlap(window, BlockWindow(open, b.column, b.row));
        EXPECT_TRUE(overlap.width == 0 || overlap.height == 0);
      }
    }
  const ErosionWorld map{true, 513, 513};
  const NeededBlocks cut = BlocksNeeded(map, {0, 0, 513, 513});
  EXPECT_EQ(cut.input.x, 0);
  EXPECT_EQ(cut.input.width, 513);
  // The map has 3 x 3 blocks, each in one phase.
  EXPECT_EQ(cut.phases[0].size() + cut.phases[1].size() + cut.phases[2].size() + cut.phases[3].size(), 9u);
}

}  // namespace
