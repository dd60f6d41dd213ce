/*
 * Checks kolmerode's command line from the typed words to the planned maps, without a map on disk:
 * the file names serve as text whose endings choose the formats, and the map's size is passed in
 * as numbers. Read parses a list of words through a made-up argv, and MessageOf adds the check
 * that follows a clean parse. The plan's test goes one step further and calls PlanErosion on the
 * checked options, the order that the tool itself keeps.
 */
#include "tools/kolmerode/erode_options.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/main_arguments.h"

namespace {

// The command line read as the tool reads it, after its name.
ErodeCommand Read(std::vector<std::string> words) {
  // The argv built here ends with this function, while the command returned lives on; infile is a
  // std::string and so holds its own copy of the name.
  MainArguments arguments("kolmerode", std::move(words));
  return ParseErodeOptions(arguments.argc(), arguments.argv.data());
}

// The line the tool ends with before it looks at a file: the reading's,
// else the check's.
std::string MessageOf(const std::vector<std::string>& words) {
  ErodeCommand command = Read(words);
  // The check runs only after a parse that found both names; otherwise it would judge an empty
  // infile and could hide the first message.
  if (command.error.empty() && command.usage == UsageAsked::kNo) command.error = CheckErodeOptions(command.options);
  return command.error;
}

// Several rows differ only in order or length. An inertia of 2 before --nonsense gives the
// inertia's message, and the other way round the unknown option's. The seed 4294967296 is 2^32,
// one more than 32 bits hold. A shortened name counts when it fits one option: --erod can only be
// --erodibility, --ero fits --erosion too, and --erode begins neither.
TEST(ErodeOptions, BadCommandLinesEndWithTheFirstMessage) {
  const struct {
    std::vector<std::string> words;
    const char* message;
  } cases[] = {
      {{"--droplets", "101", "a.r16", "b.r16"}, "[droplets] parameter error!"},
      {{"--droplets", "-1", "a.r16", "b.r16"}, "[droplets] parameter error!"},
      {{"--thermal", "0.5", "a.r16", "b.r16"}, "[thermal] parameter error!"},
      {{"--thermal", "90", "a.r16", "b.r16"}, "[thermal] parameter error!"},
      {{"--carry", "x", "a.r16", "b.r16"}, "[carry] parameter error!"},
      {{"--carry", "65", "a.r16", "b.r16"}, "[carry] parameter error!"},
      {{"--erosion", "0", "a.r16", "b.r16"}, "[erosion] parameter error!"},
      {{"--inertia", "1", "a.r16", "b.r16"}, "[inertia] parameter error!"},
      {{"--seed", "4294967296", "a.r16", "b.r16"}, "[seed] parameter error!"},
      {{"a.r16", "b.r16", "--inertia"}, "[inertia] parameter error!"},
      {{"--inertia", "2", "--nonsense", "a.r16", "b.r16"}, "[inertia] parameter error!"},
      {{"--nonsense", "--inertia", "2", "a.r16", "b.r16"}, "Unknown option --nonsense!"},
      {{"--t", "1", "a.r16", "b.r16"}, "Ambiguous option --t!"},
      {{"--ero", "0.5", "a.r16", "b.r16"}, "Ambiguous option --ero!"},
      {{"--mo", "rivers", "a.r16", "b.r16"}, "[model] parameter error!"},
      {{"--erod", "1", "a.r16", "b.r16"}, "[erodibility] parameter error!"},
      {{"--erode", "a.r16", "b.r16"}, "Unknown option --erode!"},
      {{"-o.png", "a.r16", "b.r16"}, "Unknown option -o.png!"},
      {{"--help=1"}, "[help] parameter error!"},
      {{"--depth", "12", "a.r16", "b.r16"}, "[depth] parameter error!"},
      {{"--size", "4x", "a.r16", "b.r16"}, "[size] parameter error!"},
      {{"--tile", "0,0", "a.r16", "b.r16"}, "--tile and --tiles need --tile-size!"},
      {{"--tile-size", "64", "a.r16", "b.r16"}, "--tile-size needs --tile or --tiles!"},
      {{"--tile-format", "png", "a.r16", "b.r16"}, "--tile-format needs --tiles!"},
      {{"a.r16", "b.jpg"}, "Unknown OUTFILE format: use .png, .r16, .raw, .tif, .exr, .npy or .klm!"},
      {{"a.r16", "b.r16", "c.r16"}, "Only INFILE and OUTFILE, not c.r16!"},
  };
  // The first word labels a failure, since many rows end in the same two names.
  for (const auto& c : cases) EXPECT_EQ(MessageOf(c.words), c.message) << c.words.front();
}

// Here too the first word decides: --help before an unknown option asks for the usage, while after
// one it is not reached and the error stands.
TEST(ErodeOptions, HelpOrTooFewNamesAskForTheUsage) {
  EXPECT_EQ(Read({}).usage, UsageAsked::kNamesMissing);
  EXPECT_EQ(Read({"a.r16"}).usage, UsageAsked::kNamesMissing);
  EXPECT_EQ(Read({"--help", "--nonsense"}).usage, UsageAsked::kHelp);
  EXPECT_EQ(Read({"--nonsense", "--help"}).error, "Unknown option --nonsense!");
  const std::vector<std::string_view> usage = ErodeUsage();
  // The highest index read below is 17, so a shorter text has to stop the test here.
  ASSERT_GE(usage.size(), 18u);
  // The erosion's lines first, in the table's order.
  EXPECT_EQ(usage[6], "  --droplets D           droplets a sample, 0..100 (default 1)");
  EXPECT_EQ(usage[11], "  --thermal DEG          talus angle in degrees, 1..89; 0 off (default 0)");
  // Only the first eleven characters are compared, the two spaces, the name and its value's
  // letter, so the description can change without breaking the test.
  EXPECT_EQ(usage[12].substr(0, 11), "  --model M");
  EXPECT_EQ(usage[17].substr(0, 11), "  --depth D");
}

// The words also cover looser spellings: --erosi is short for --erosion, and 40X30 has a capital
// X. The model must be droplets, because the landscape refuses --carry and --erosion.
TEST(ErodeOptions, ValuesReachTheErosionAndTheOutput) {
  ErodeCommand command = Read({"--model", "droplets", "--erosi", "0.5", "--carry", "2", "--seed", "7", "--thermal", "0", "--size", "40X30",
                               "--threads", "3", "in.r16", "out.png"});
  ASSERT_EQ(command.error, "");
  ASSERT_EQ(CheckErodeOptions(command.options), "");
  const ErodeOptions& options = command.options;
  // Both 0.5 and 2 are exact in binary, so plain equality is enough for the floats.
  EXPECT_EQ(options.params.droplet.erosion, 0.5f);
  EXPECT_EQ(options.params.droplet.carry, 2.0f);
  EXPECT_EQ(options.params.seed, 7u);
  EXPECT_EQ(options.params.thermal_degrees, 0);
  EXPECT_EQ(options.hints.width, 40);
  EXPECT_EQ(options.hints.height, 30);
  EXPECT_EQ(options.input_format, MapFormat::kRaw16);
  EXPECT_EQ(options.output.format, MapFormat::kPng);
  // A count that was given comes through the check unchanged.
  EXPECT_EQ(options.output.threads, 3);
}

// The maps of the map read: tiles beyond it, or a map its format cannot
// hold, are refused before any erosion.
TEST(ErodeOptions, ThePlanOfTheMapRead) {
  // Tiles of 64 share their edges, so each is 65 samples wide and tile n starts at 64n. On a side
  // of 300, tile 4 would run from 256 to 320 and is refused, while tile 3 runs from 192 to 256 and
  // fits. The .klm row fails on its width of 300, and the .png row on its depth, though its tile
  // lies within the map.
  const struct {
    std::vector<std::string> words;
    int width, height;
    const char* message;
  } cases[] = {
      {{"--tile-size", "64", "--tile", "4,0", "a.tif", "b.tif"}, 300, 300, "The tiles do not lie within INFILE's map!"},
      {{"--tile-size", "64", "--tiles", "0..1,3..4", "a.tif", "t"}, 300, 300,
       "The tiles do not lie within INFILE's map!"},
      {{"a.tif", "b.klm"}, 300, 200, "A .klm file holds only 320x200 at depth 8!"},
      {{"--depth", "32f", "--tile-size", "64", "--tile", "3,3", "a.tif", "b.png"}, 300, 300,
       "A .png file holds depth 8 or 16, not 32f!"},
      {{"--tile-size", "64", "--tile", "3,3", "a.tif", "b.png"}, 300, 300, ""},
  };
  for (const auto& c : cases) {
    ErodeCommand command = Read(c.words);
    // Every row has to pass the parse and the check, so that a refusal can come only from
    // PlanErosion.
    ASSERT_EQ(command.error, "");
    ASSERT_EQ(CheckErodeOptions(command.options), "");
    Plan plan;
    EXPECT_EQ(PlanErosion(command.options, c.width, c.height, {}, plan), c.message) << c.words.back();
    if (std::string_view(c.message).empty()) {
      // A refused plan has no jobs to look at; one tile makes one job, and its count is asserted
      // before the job is indexed.
      ASSERT_EQ(plan.jobs.size(), 1u);
      EXPECT_EQ(plan.jobs[0].width, 65);
      // The tile's number times its size, 3 * 64.
      EXPECT_EQ(plan.jobs[0].origin_x, 192);
    }
  }
}

// The landscape is the erosion unless --model says otherwise: a map, a
// tile or a block of tiles, whose job reads the whole map.
TEST(ErodeOptions, TheModelIsTheLandscapeUnlessDropletsAreAskedFor) {
  // The rows with --tiles and with --thermal and --years show that neither moves the model off the
  // landscape; the last row names two models, and the later one holds.
  const struct {
    std::vector<std::string> words;
    ErosionModel model;
  } cases[] = {
      {{"a.tif", "b.tif"}, ErosionModel::kLandscape},
      {{"--tile-size", "64", "--tiles", "0..1,0..1", "a.tif", "t"}, ErosionModel::kLandscape},
      {{"--thermal", "30", "--years", "1000", "a.tif", "b.tif"}, ErosionModel::kLandscape},
      {{"--model", "droplets", "a.tif", "b.tif"}, ErosionModel::kDroplets},
      {{"--model", "landscape", "--model", "droplets", "a.tif", "b.tif"}, ErosionModel::kDroplets},
  };
  for (const auto& c : cases) {
    ErodeCommand command = Read(c.words);
    ASSERT_EQ(command.error, "");
    // The model is read after the check, since that is where one not asked for is chosen.
    ASSERT_EQ(CheckErodeOptions(command.options), "");
    EXPECT_EQ(command.options.params.model, c.model) << c.words.size() << " words from " << c.words[0];
  }
  // An option of the droplets does not choose their model by itself: without --model droplets it
  // is refused rather than ignored.
  EXPECT_EQ(MessageOf({"--droplets", "2", "a.tif", "b.tif"}),
            "--droplets, --carry, --erosion and --inertia need --model droplets!");
}

}  // namespace
