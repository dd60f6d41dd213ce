/*
 * Checks the option parser through its two public functions: the defaults, both ways of giving a
 * value, the exact message of a refusal, and the options that need a map.
 */
#include "exporter/export_options.h"

#include <gtest/gtest.h>

namespace {

TEST(ExportOptions, NoneGiven) {
  const ExportOptions o = ParseExportOptions({});
  EXPECT_EQ(o.error, "");
  EXPECT_FALSE(o.solid || o.simplify);
  EXPECT_EQ(o.texture, "");
  EXPECT_EQ(o.scale[0], 1);
  EXPECT_EQ(o.scale[2], 1);
}

// "--texture=a=b.png" splits at the first equals sign only, so the value keeps its own. --solid
// comes twice, as two words with 10 and joined with 7, and the later 7 must stand. The word
// "extra" belongs to no option and is passed over.
TEST(ExportOptions, BothSpellingsInAnyOrderTheLastCounting) {
  const ExportOptions o = ParseExportOptions(
      {"--max-error=0.5", "--scale", "2,-3,0.25", "extra", "--texture=a=b.png", "--solid", "1e1", "--solid=7"});
  EXPECT_EQ(o.error, "");
  EXPECT_EQ(o.texture, "a=b.png");
  EXPECT_TRUE(o.solid);
  EXPECT_EQ(o.solid_depth, 7);
  EXPECT_TRUE(o.simplify);
  EXPECT_EQ(o.max_error, 0.5f);
  EXPECT_EQ(o.scale[0], 2);
  EXPECT_EQ(o.scale[1], -3);
  EXPECT_EQ(o.scale[2], 0.25f);
  // --help is answered before the options are read, and passed over here.
  EXPECT_TRUE(IsHelpOption("--help"));
  EXPECT_EQ(ParseExportOptions({"x", "--help", "--solid", "2"}).error, "");
}

// A bad value is reported with the option's name alone, an unknown option with the whole word, as
// "--help=1" shows: with a value attached it is no longer the help word. 1e39 is refused because
// it lies beyond the largest float, about 3.4e38. In the last row --scale is accepted, and the
// pass still stops at the lone "--".
TEST(ExportOptions, RefusedWithTheOptionsName) {
  const struct {
    std::vector<std::string> words;
    const char* message;
  } cases[] = {
      {{"--solid"}, "--solid parameter error!"},
      {{"--solid", "0"}, "--solid parameter error!"},
      {{"--solid", "-2"}, "--solid parameter error!"},
      {{"--solid=inf"}, "--solid parameter error!"},
      {{"--solid=nan"}, "--solid parameter error!"},
      {{"--solid=5mm"}, "--solid parameter error!"},
      {{"--scale", "1,1"}, "--scale parameter error!"},
      {{"--scale", "1,1,1,1"}, "--scale parameter error!"},
      {{"--scale", "1,0,1"}, "--scale parameter error!"},
      {{"--scale", "1,,1"}, "--scale parameter error!"},
      {{"--scale", "1e39,1,1"}, "--scale parameter error!"},
      {{"--scale", "1,"}, "--scale parameter error!"},
      {{"--max-error", "-0.1"}, "--max-error parameter error!"},
      {{"--max-error="}, "--max-error parameter error!"},
      {{"--texture="}, "--texture parameter error!"},
      {{"--texture"}, "--texture parameter error!"},
      {{"--solids", "3"}, "Unknown option --solids!"},
      {{"-s", "3"}, "Unknown option -s!"},
      {{"--help=1"}, "Unknown option --help=1!"},
      {{"--scale", "2,2,2", "--"}, "Unknown option --!"},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseExportOptions(c.words).error, c.message) << c.words[0];
}

}  // namespace

namespace {

// The options of a map, and the first of them, for the refusal with a scene.
TEST(ExportOptions, OptionsOfAMap) {
  const ExportOptions o = ParseExportOptions({"--max-error", "1", "--height-range=0..400", "--tile-size", "64",
                                              "--tiles", "0..1,2..3", "--texture", "relief", "--threads", "4"});
  EXPECT_EQ(o.error, "");
  EXPECT_EQ(o.map_option, "--height-range");
  EXPECT_EQ(o.hints.units.high, 400);
  // No --cell-size is given, so 10 is the default that the hints start with.
  EXPECT_EQ(o.hints.units.cell_size, 10);
  EXPECT_TRUE(o.tiles.block && o.relief);
  EXPECT_EQ(o.tiles.last_row, 3u);
  EXPECT_EQ(o.threads, 4);
  EXPECT_EQ(ParseExportOptions({"--texture", "relief"}).map_option, "--texture relief");
  // Only the exact word asks for the relief; "relief.png" is a picture file and needs no map.
  EXPECT_EQ(ParseExportOptions({"--texture", "relief.png"}).map_option, "");
  EXPECT_EQ(ParseExportOptions({"--threads", "1025"}).error, "--threads parameter error!");
}

}  // namespace
