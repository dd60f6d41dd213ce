// kolmsoft as users run it: the files it leaves, its console bytes and its
// exit code. The maps come from the built kolmmake.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/smoothing_model.h"
#include "tests/crc32.h"
#include "tests/tool_runner.h"

namespace {

// Runs the built kolmsoft on the usage map and compares its output with a pinned checksum and with
// a model that computes the smoothed map from formulas. SetUp has kolmmake write kolm1.klm and
// checks it before each test, so a wrong result points to the smoothing and not to its input. The
// same expected checksum then serves for extra arguments, longer input, read-only input and a run
// at a terminal.
const char kUsage[] =
    "Kolm Smoother v1.0\r\n"
    "Written by the kolm authors\r\n"
    "\r\n"
    "\r\n"
    "Usage: KOLMSOFT.EXE [infile] [outfile]\r\n";

// kolmmake kolm1.klm 20 6 128, and that map smoothed.
constexpr uint32_t kMapCrc = 0xFD06F81Eu;
// A change to the smoothing changes this value, while a change to the generator changes both.
constexpr uint32_t kSmoothedCrc = 0x75256A8Eu;

uint32_t Crc(const std::string& bytes) { return Crc32(bytes.data(), bytes.size()); }
uint32_t FileCrc(const std::string& path) { return Crc(ReadFileBytes(path)); }

// Turns the text bytes into unsigned heights for the model and back. The leading :: is needed
// because this function hides the global one of the same name.
std::string SmoothedByFormulas(const std::string& h) {
  const Smoothed smoothed = ::SmoothedByFormulas(std::vector<uint8_t>(h.begin(), h.end()));
  return {smoothed.map.begin(), smoothed.map.end()};
}

class Kolmsoft : public testing::Test {
 protected:
  // The map is kept in memory as well as on disk, so the model can work from the bytes the tool
  // reads.
  void SetUp() override {
    map = MakeUsageMap(dir.path());
    ASSERT_EQ(Crc(map), kMapCrc);
  }
  RunResult Run(const std::vector<std::string>& args, const RunOptions& options = {}) {
    return RunTool("kolmsoft", args, dir.path(), options);
  }
  ScratchDir dir;
  std::string map;
};

TEST_F(Kolmsoft, UsageExampleIsSmoothed) {
  const RunResult run = Run({"kolm1.klm", "kolm2.klm"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.console, "");
  const std::string smoothed = ReadFileBytes(dir / "kolm2.klm");
  EXPECT_EQ(smoothed.size(), 64000u);
  EXPECT_EQ(Crc(smoothed), kSmoothedCrc);
  // The model has to reach the pinned value on its own, so an error common to the tool and the
  // model would still show.
  EXPECT_EQ(Crc(SmoothedByFormulas(map)), kSmoothedCrc);
  EXPECT_EQ(smoothed, SmoothedByFormulas(map));
  // The input must come through the run unchanged.
  EXPECT_EQ(FileCrc(dir / "kolm1.klm"), kMapCrc);
}

TEST_F(Kolmsoft, GeneratedMapsFollowTheCellFormulas) {
  for (const char* seed : {"0", "31337", "65535"}) {
    // Three seeds, including both ends of the range, at roughness 99 and the full height of 255.
    // Both file names are used again for each seed, hence the y.
    ASSERT_EQ(RunTool("kolmmake", {"other.klm", "99", seed, "255"}, dir.path(), Keys("y")).exit_code, 0);
    ASSERT_EQ(Run({"other.klm", "smooth.klm"}, Keys("y")).exit_code, 0) << seed;
    EXPECT_EQ(ReadFileBytes(dir / "smooth.klm"), SmoothedByFormulas(ReadFileBytes(dir / "other.klm")))
        << seed;
  }
}

TEST_F(Kolmsoft, TooFewArgumentsShowTheUsage) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"kolm1.klm"}}) {
    const RunResult run = Run(args);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.console, kUsage);
  }
  // With a single name given, that file must not be taken as the output.
  EXPECT_EQ(FileCrc(dir / "kolm1.klm"), kMapCrc);
}

TEST_F(Kolmsoft, ArgumentsAfterTheSecondAreIgnored) {
  const RunResult run = Run({"kolm1.klm", "kolm2.klm", "extra.klm"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(FileCrc(dir / "kolm2.klm"), kSmoothedCrc);
  EXPECT_FALSE(PathExists(dir / "extra.klm"));
}

TEST_F(Kolmsoft, LongerInputHasItsFirst64000BytesUsed) {
  // The 5000 bytes of 255 would change the checksum if they entered the smoothing.
  WriteFileBytes(dir / "long.klm", map + std::string(5000, '\xff'));
  const RunResult run = Run({"long.klm", "kolm2.klm"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.console, "");
  EXPECT_EQ(FileCrc(dir / "kolm2.klm"), kSmoothedCrc);
}

TEST_F(Kolmsoft, ReadOnlyInputIsAccepted) {
  // A file without write permission bits cannot be opened for writing even
  // by root, so this fails unless the input is opened read-only.
  chmod((dir / "kolm1.klm").c_str(), 0444);
  const RunResult run = Run({"kolm1.klm", "kolm2.klm"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(FileCrc(dir / "kolm2.klm"), kSmoothedCrc);
}

TEST_F(Kolmsoft, AtATerminalOnlyTheScreenIsCleared) {
  PtyRun run("kolmsoft", {"kolm1.klm", "kolm2.klm"}, dir.path());
  EXPECT_EQ(run.Wait(), 0);
  // The same run prints nothing when it has no terminal, so clearing the screen depends on there
  // being one.
  EXPECT_EQ(run.output(), "\x1b[H\x1b[2J");
  EXPECT_TRUE(run.TerminalRestored());
  EXPECT_EQ(FileCrc(dir / "kolm2.klm"), kSmoothedCrc);
}

}  // namespace
