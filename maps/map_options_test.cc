/*
 * Checks the option parsers at the edges of their ranges and with malformed text, then the rules
 * for combining the tile options. Most refused texts differ from an accepted one in a single
 * respect, so a failure points at the rule that changed.
 */
#include "maps/map_options.h"

#include <gtest/gtest.h>

#include <string_view>
#include <utility>
#include <vector>

namespace {

TEST(MapOptions, UnitsWithinTheirBounds) {
  double value = 0, low = 0, high = 0;
  EXPECT_TRUE(ParseCellSize("0.5", value));
  EXPECT_EQ(value, 0.5);
  // 0.0009 and 100001 lie just outside the range of 0.001 to 100000, and "1m" shows that text
  // after the number is refused.
  for (const char* text : {"0", "0.0009", "100001", "", "1m", "-1"}) EXPECT_FALSE(ParseCellSize(text, value)) << text;
  EXPECT_TRUE(ParseHeightRange("-10.5..400", low, high));
  EXPECT_EQ(low, -10.5);
  EXPECT_EQ(high, 400);
  // In turn: the ends reversed, the ends equal, a top beyond 1e7, the wrong separator, and no
  // lower end.
  for (const char* text : {"5..1", "1..1", "0..2e7", "0-100", "..5"})
    EXPECT_FALSE(ParseHeightRange(text, low, high)) << text;
}

TEST(MapOptions, SizesAndTiles) {
  int width = 0, height = 0, tile = 0;
  EXPECT_TRUE(ParseSize("2x65537", width, height));
  EXPECT_EQ(height, 65537);
  // Either case of the x, as kolmworld has always taken it.
  EXPECT_TRUE(ParseSize("7X5", width, height));
  EXPECT_EQ(width, 7);
  EXPECT_EQ(height, 5);
  // Sides of 1 and 65538 are one step outside the range. The last two texts mix both letters, of
  // which only one can be the separator.
  for (const char* text : {"1x5", "5x65538", "5X65538", "5x", "5xX5", "5Xx5"})
    EXPECT_FALSE(ParseSize(text, width, height)) << text;
  EXPECT_TRUE(ParseTileSize("65536", tile));
  EXPECT_FALSE(ParseTileSize("0", tile));
  uint32_t c = 0, r = 0, c1 = 0, r1 = 0;
  EXPECT_TRUE(ParseTile("3,65535", c, r));
  EXPECT_EQ(r, 65535u);
  EXPECT_FALSE(ParseTile("3", c, r));
  // The results come as first and last column, then first and last row, hence c, c1, r, r1.
  EXPECT_TRUE(ParseTileBlock("0..3,2..2", c, c1, r, r1));
  EXPECT_EQ(c1, 3u);
  EXPECT_EQ(r, 2u);
  // The last text has a comma too many, which stays with the rows and spoils them.
  for (const char* text : {"3..0,0..0", "0..1", "0..65536,0..0", "0..1,0..1,"})
    EXPECT_FALSE(ParseTileBlock(text, c, c1, r, r1)) << text;
}

// The choice that --tile-size, --tile and --tiles make, as every tool that
// takes them checks it.
TEST(MapOptions, TheChoiceOfTiles) {
  const struct {
    std::vector<std::pair<TileOption, const char*>> given;
    std::string_view problem;
  } cases[] = {
      {{}, ""},
      {{{TileOption::kTile, "2,3"}}, "--tile and --tiles need --tile-size!"},
      {{{TileOption::kTileSize, "8"}}, "--tile-size needs --tile or --tiles!"},
      {{{TileOption::kTileSize, "8"}, {TileOption::kTile, "2,3"}}, ""},
      {{{TileOption::kTiles, "0..1,4..5"}, {TileOption::kTileSize, "8"}}, ""},
      {{{TileOption::kTiles, "0..1,4..5"}, {TileOption::kTileSize, "8"}, {TileOption::kTile, "2,3"}},
       "--tile and --tiles exclude each other!"},
  };
  // The options are taken in the order listed, so the cases with the size after --tiles show that
  // order does not matter.
  for (const auto& c : cases) {
    TileChoice tiles;
    for (const auto& [option, text] : c.given) ASSERT_TRUE(TakeTileOption(option, text, tiles)) << text;
    EXPECT_EQ(TileChoiceProblem(tiles), c.problem) << c.given.size();
  }
  TileChoice block;
  ASSERT_TRUE(TakeTileOption(TileOption::kTiles, "0..1,4..5", block));
  EXPECT_TRUE(block.block && !block.one_tile);
  EXPECT_EQ(BlockTiles(block), 4);
  // These refusals come last because a refused --tile still sets one_tile in the choice.
  EXPECT_FALSE(TakeTileOption(TileOption::kTile, "2", block));
  EXPECT_FALSE(TakeTileOption(TileOption::kTileSize, "65537", block));
}

}  // namespace
