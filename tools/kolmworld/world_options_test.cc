#include "tools/kolmworld/world_options.h"

#include <gtest/gtest.h>

namespace {

Options Block(uint32_t c0, uint32_t c1, uint32_t r0, uint32_t r1) {
  Options options;
  options.tile_size = 8;
  options.tile_block = true;
  options.first_column = c0;
  options.last_column = c1;
  options.first_row = r0;
  options.last_row = r1;
  options.outfile = "world/";
  return CheckOptions(options);
}

// Row by row, each tile (T+1) samples a side at (C*T, R*T) of the world.
TEST(PlanJobs, ABlockIsItsTilesRowByRow) {
  const std::vector<Job> jobs = PlanJobs(Block(2, 3, 5, 6));
  ASSERT_EQ(jobs.size(), 4u);
  const struct {
    const char* name;
    int64_t x, y;
  } expected[] = {{"world/tile_2_5.tif", 16, 40}, {"world/tile_3_5.tif", 24, 40},
                  {"world/tile_2_6.tif", 16, 48}, {"world/tile_3_6.tif", 24, 48}};
  for (size_t i = 0; i < jobs.size(); ++i) {
    EXPECT_EQ(jobs[i].name, expected[i].name);
    EXPECT_EQ(jobs[i].format, MapFormat::kGeoTiff);
    EXPECT_EQ(jobs[i].width, 9);
    EXPECT_EQ(jobs[i].height, 9);
    EXPECT_EQ(jobs[i].origin_x, expected[i].x) << i;
    EXPECT_EQ(jobs[i].origin_y, expected[i].y) << i;
  }
  EXPECT_EQ(MosaicName(Block(0, 0, 0, 0)), "world/mosaic.vrt");
}

TEST(PlanJobs, OneTileOrTheWholeMap) {
  Options tile;
  tile.tile_size = 4096;
  tile.one_tile = true;
  tile.tile_column = 2;
  tile.tile_row = 3;
  tile.outfile = "t.PNG";
  const std::vector<Job> tiles = PlanJobs(CheckOptions(tile));
  ASSERT_EQ(tiles.size(), 1u);
  EXPECT_EQ(tiles[0].format, MapFormat::kPng);
  EXPECT_EQ(tiles[0].width, 4097);
  EXPECT_EQ(tiles[0].origin_x, 8192);
  EXPECT_EQ(tiles[0].origin_y, 12288);

  Options whole;
  whole.width = 320;
  whole.height = 200;
  whole.depth = Depth::k8;
  whole.outfile = "kolm1.klm";
  const Options checked = CheckOptions(whole);
  EXPECT_EQ(checked.max_height, 255);
  EXPECT_GE(checked.threads, 1);
  const std::vector<Job> maps = PlanJobs(checked);
  ASSERT_EQ(maps.size(), 1u);
  EXPECT_EQ(maps[0].name, "kolm1.klm");
  EXPECT_EQ(maps[0].format, MapFormat::kKlm);
  EXPECT_EQ(maps[0].width, 320);
  EXPECT_EQ(maps[0].height, 200);
  EXPECT_EQ(maps[0].origin_x, 0);
}

}  // namespace
