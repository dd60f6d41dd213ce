/*
 * Checks the tool's command line from its words to the jobs planned from it. Words pass through
 * ParseOptions, then CheckOptions, which writes the resolved values back into the same Options,
 * and PlanJobs takes the result; so the tests run the check before they look at a format, an
 * erosion model or a job. Bad lines are compared by their whole message, since the order in which
 * faults are found is part of what is tested. The planning tests fill Options by hand and skip the
 * reading.
 */
#include "tools/kolmworld/world_options.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/main_arguments.h"

namespace {

// The command line read as the tool reads it, after its name.
WorldCommand Read(std::vector<std::string> words) {
  MainArguments arguments("kolmworld", std::move(words));
  return ParseOptions(arguments.argc(), arguments.argv.data());
}

// The line the tool ends with: the reading's, else the check's.
std::string MessageOf(const std::vector<std::string>& words) {
  // The check runs only on a line that was read whole. After a reading error, or when the usage is
  // asked for, the options may be half filled, so the reading's own message, perhaps empty, is
  // returned as it is.
  WorldCommand command = Read(words);
  if (command.error.empty() && command.usage == UsageAsked::kNo) command.error = CheckOptions(command.options);
  return command.error;
}

// Checked options for the tiles c0..c1 by r0..r1, both ends included, with 8 cells to a tile side.
// The check is an EXPECT because gtest's ASSERT macros return without a value and so cannot stand
// in a function that returns one.
Options Block(uint32_t c0, uint32_t c1, uint32_t r0, uint32_t r1) {
  Options options;
  options.tiles.size = 8;
  options.tiles.block = true;
  options.tiles.first_column = c0;
  options.tiles.last_column = c1;
  options.tiles.first_row = r0;
  options.tiles.last_row = r1;
  options.outfile = "world/";
  EXPECT_EQ(CheckOptions(options), "");
  return options;
}

// Row by row, each tile (T+1) samples a side at (C*T, R*T) of the world.
TEST(PlanJobs, ABlockIsItsTilesRowByRow) {
  const std::vector<Job> jobs = PlanJobs(Block(2, 3, 5, 6));
  // An ASSERT, since the loop below indexes the four expected rows by the number of jobs: columns
  // 2..3 by rows 5..6 make 2 * 2.
  ASSERT_EQ(jobs.size(), 4u);
  // The origins are tile numbers times the size: column 2 begins at 2 * 8 = 16 and row 5 at 5 * 8
  // = 40. Columns change fastest, so 3_5 comes before 2_6.
  const struct {
    const char* name;
    int64_t x, y;
  } expected[] = {{"world/tile_2_5.tif", 16, 40}, {"world/tile_3_5.tif", 24, 40},
                  {"world/tile_2_6.tif", 16, 48}, {"world/tile_3_6.tif", 24, 48}};
  for (size_t i = 0; i < jobs.size(); ++i) {
    EXPECT_EQ(jobs[i].name, expected[i].name);
    // Block sets no tile format, so this is the one a block gets by default.
    EXPECT_EQ(jobs[i].format, MapFormat::kGeoTiff);
    // 8 cells need 9 samples, and neighbours share their border: tile 2 covers x 16 to 24 and tile
    // 3 begins at 24 again.
    EXPECT_EQ(jobs[i].width, 9);
    EXPECT_EQ(jobs[i].height, 9);
    EXPECT_EQ(jobs[i].origin_x, expected[i].x) << i;
    EXPECT_EQ(jobs[i].origin_y, expected[i].y) << i;
  }
  EXPECT_EQ(MosaicName(Block(0, 0, 0, 0)), "world/mosaic.vrt");
}

// Without a block there is a single job, and the outfile is the name of a file rather than a
// directory. A tile starts at its column and row times the size, a whole map at 0.
TEST(PlanJobs, OneTileOrTheWholeMap) {
  Options tile;
  tile.tiles.size = 4096;
  tile.tiles.one_tile = true;
  tile.tiles.column = 2;
  tile.tiles.row = 3;
  // The extension is in capitals to show that the format is found whatever its case.
  tile.outfile = "t.PNG";
  ASSERT_EQ(CheckOptions(tile), "");
  const std::vector<Job> tiles = PlanJobs(tile);
  ASSERT_EQ(tiles.size(), 1u);
  EXPECT_EQ(tiles[0].format, MapFormat::kPng);
  EXPECT_EQ(tiles[0].width, 4097);
  // 2 * 4096 across, and 3 * 4096 = 12288 down.
  EXPECT_EQ(tiles[0].origin_x, 8192);
  EXPECT_EQ(tiles[0].origin_y, 12288);

  Options whole;
  // A .klm file takes no other size or depth than these, so the check would refuse the outfile if
  // one of them changed.
  whole.width = 320;
  whole.height = 200;
  whole.depth = Depth::k8;
  whole.outfile = "kolm1.klm";
  ASSERT_EQ(CheckOptions(whole), "");
  const Options& checked = whole;
  // No max height was given; the check resolves it to the largest 8-bit sample.
  EXPECT_EQ(checked.max_height, 255);
  // No thread count was given either, so only its lower bound is tested.
  EXPECT_GE(checked.threads, 1);
  const std::vector<Job> maps = PlanJobs(checked);
  ASSERT_EQ(maps.size(), 1u);
  EXPECT_EQ(maps[0].name, "kolm1.klm");
  EXPECT_EQ(maps[0].format, MapFormat::kKlm);
  EXPECT_EQ(maps[0].width, 320);
  EXPECT_EQ(maps[0].height, 200);
  EXPECT_EQ(maps[0].origin_x, 0);
}

// The first word that is wrong names the message, whether the reading or
// the check finds it; the erosion's rows are those of --erode alone.
TEST(WorldOptions, BadCommandLinesEndWithTheFirstMessage) {
  // Several rows come in pairs that differ in one thing. With --seed 12a before --bogus the seed
  // is named, and with the two swapped the unknown option. --erod could be --erode or
  // --erodibility and is ambiguous, while --erodi can only be the latter and gets as far as its
  // value. On a 300x300 map with tiles of 256, tile 1,0 would span 256 to 512 and is outside,
  // while 0,0 fits and reaches the complaint about the method.
  const struct {
    std::vector<std::string> words;
    const char* message;
  } cases[] = {
      {{"--seed", "12a", "--bogus", "m.png"}, "[seed] parameter error!"},
      {{"--bogus", "--seed", "12a", "m.png"}, "Unknown option --bogus!"},
      {{"m.png", "--seed"}, "[seed] parameter error!"},
      {{"m.png", "--droplets"}, "[droplets] parameter error!"},
      {{"--erode=1", "m.png"}, "[erode] parameter error!"},
      {{"--th", "2", "m.png"}, "Ambiguous option --th!"},
      {{"--erod", "m.png"}, "Ambiguous option --erod!"},
      {{"--erode", "--erodi", "1", "m.png"}, "[erodibility] parameter error!"},
      {{"--carry", "2", "--erode", "m.r16"}, "Unknown option --carry!"},
      {{"--inertia", "0.5", "--erode", "m.r16"}, "Unknown option --inertia!"},
      {{"--droplets", "2", "m.r16"}, "--droplets, --thermal, --model, --years, --erodibility, --softness and --uplift need --erode!"},
      {{"--thermal", "30", "m.r16"}, "--droplets, --thermal, --model, --years, --erodibility, --softness and --uplift need --erode!"},
      {{"--erode", "--thermal", "0.5", "m.r16"}, "[thermal] parameter error!"},
      {{"--erode", "--droplets=101", "m.r16"}, "[droplets] parameter error!"},
      {{"--size", "5X5x5", "m.r16"}, "[size] parameter error!"},
      {{"--depth", "8", "--max-height", "256", "m.png"}, "[max_height] parameter error!"},
      {{"--size", "300x300", "--tile-size", "256", "--tile", "0,0", "m.r16"},
       "--size and --tile-size exclude each other!"},
      // Tiles beyond the map are named before the method that cannot make them.
      {{"--erode", "--method", "midpoint", "--size", "300x300", "--tile-size", "256", "--tile", "1,0", "m.r16"},
       "The tiles do not lie within --size!"},
      {{"--erode", "--method", "midpoint", "--size", "300x300", "--tile-size", "256", "--tile", "0,0", "m.r16"},
       "Tiles need --method noise: midpoint displacement grows a whole map at once!"},
      {{"--erode", "--method", "midpoint", "m.r16"}, "--erode needs --method noise or ridged!"},
      {{"m.jpg"}, "Unknown [outfile] format: use .png, .r16, .raw, .tif, .exr, .npy or .klm!"},
      {{"--size", "321x200", "--depth", "8", "m.klm"}, "A .klm file holds only 320x200 at depth 8!"},
      {{"--tile-size", "8", "--tiles", "0..1,0..1", "--depth", "32f", "--tile-format", "png", "tiles"},
       "A .png file holds depth 8 or 16, not 32f!"},
      {{"--srs", "no such crs", "m.tif"}, "[srs] parameter error!"},
      {{"m.png", "m.r16"}, "Only one [outfile], not m.r16!"},
  };
  // The first word labels a failure, so a row needs at least one word.
  for (const auto& c : cases) EXPECT_EQ(MessageOf(c.words), c.message) << c.words.front();
}

// Asking for the usage is kept apart from an error: the reading reports it in its own field and
// leaves the message empty.
TEST(WorldOptions, HelpOrNoOutfileAskForTheUsage) {
  EXPECT_EQ(Read({}).usage, UsageAsked::kNamesMissing);
  // A valid option does not stand in for the outfile.
  EXPECT_EQ(Read({"--seed", "3"}).usage, UsageAsked::kNamesMissing);
  // --help stops the reading where it stands.
  const WorldCommand help = Read({"--help", "--bogus"});
  EXPECT_EQ(help.usage, UsageAsked::kHelp);
  EXPECT_EQ(help.error, "");
  // Reading goes from left to right, so a fault ahead of --help wins over it, be it an unknown
  // option or a bad value.
  EXPECT_EQ(Read({"--bogus", "--help"}).error, "Unknown option --bogus!");
  EXPECT_EQ(Read({"--seed", "x", "--help"}).error, "[seed] parameter error!");
  const std::vector<std::string_view> usage = WorldUsage();
  // Guards front() and back(), which are undefined on an empty vector. Only the first and last
  // lines are compared, so the option lines between them can change without touching this test.
  ASSERT_GE(usage.size(), 3u);
  EXPECT_EQ(usage.front(), "Kolm World v1.0");
  EXPECT_EQ(usage.back(), "Example: kolmworld --size 4097x4097 terrain.png");
}

TEST(WorldOptions, ValuesReachTheirOptions) {
  // Not const, because CheckOptions resolves values in place. The size is written with a capital
  // X, which is accepted like the small one.
  WorldCommand command =
      Read({"--size", "7X5", "--erode", "--model", "droplets", "--seed", "9", "--thermal", "30", "--droplets", "0.5", "m.r16"});
  ASSERT_EQ(command.error, "");
  ASSERT_EQ(CheckOptions(command.options), "");
  const Options& options = command.options;
  EXPECT_EQ(options.width, 7);
  EXPECT_EQ(options.height, 5);
  EXPECT_TRUE(options.erode);
  // The general --seed reaches the erosion as well.
  EXPECT_EQ(options.erosion.seed, 9u);
  EXPECT_EQ(options.erosion.thermal_degrees, 30);
  // 0.5 is exact in binary, so plain equality holds.
  EXPECT_EQ(options.erosion.droplets, 0.5);
  EXPECT_EQ(options.outfile, "m.r16");
  // No option names the format; it follows from the .r16 of the outfile.
  EXPECT_EQ(options.format, MapFormat::kRaw16);
}

// The landscape drains the whole map: it is the erosion of a world with
// edges, a map or tiles of --size; tiles of a world without them erode by
// droplets unless the landscape is asked for, which is refused there.
TEST(WorldOptions, TheModelIsTheLandscapeWhereTheWorldHasEdges) {
  // The second and third rows differ only in --size, which alone turns the default from droplets
  // to the landscape. The last two rows name a model, and it is kept.
  const struct {
    std::vector<std::string> words;
    ErosionModel model;
  } cases[] = {
      {{"--erode", "m.r16"}, ErosionModel::kLandscape},
      {{"--erode", "--size", "99x99", "--tile-size", "32", "--tile", "1,1", "m.r16"}, ErosionModel::kLandscape},
      {{"--erode", "--tile-size", "32", "--tile", "1,1", "m.r16"}, ErosionModel::kDroplets},
      {{"--erode", "--tile-size", "32", "--tiles", "0..1,0..1", "t"}, ErosionModel::kDroplets},
      {{"--erode", "--model", "droplets", "m.r16"}, ErosionModel::kDroplets},
      {{"--erode", "--model", "landscape", "--size", "99x99", "--tile-size", "32", "--tile", "1,1", "m.r16"},
       ErosionModel::kLandscape},
  };
  for (const auto& c : cases) {
    WorldCommand command = Read(c.words);
    ASSERT_EQ(command.error, "");
    ASSERT_EQ(CheckOptions(command.options), "") << c.words[2];
    // The model is compared after the check, when the default has been settled.
    EXPECT_EQ(command.options.erosion.model, c.model) << c.words.size() << " words from " << c.words[1];
  }
  // The tile of the table's last row once more, now without --size.
  EXPECT_EQ(MessageOf({"--erode", "--model", "landscape", "--tile-size", "32", "--tile", "1,1", "m.r16"}),
            "--model landscape needs --size: drainage reaches the whole map!");
}

}  // namespace
