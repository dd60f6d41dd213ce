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

#include "tests/fixtures.h"
#include "tests/smoothing_model.h"
#include "tests/crc32.h"
#include "tests/tool_runner.h"

namespace {

const char kUsage[] =
    "Kolm Smoother v1.0\r\n"
    "Written by the kolm authors\r\n"
    "\r\n"
    "\r\n"
    "Usage: KOLMSOFT.EXE [infile] [outfile]\r\n";

// kolmmake kolm1.klm 20 6 128, and that map smoothed.
constexpr uint32_t kMapCrc = 0xFD06F81Eu;
constexpr uint32_t kSmoothedCrc = 0x75256A8Eu;
const std::string kOldContent = "an earlier map";

uint32_t Crc(const std::string& bytes) { return Crc32(bytes.data(), bytes.size()); }
uint32_t FileCrc(const std::string& path) { return Crc(ReadFileBytes(path)); }

std::string SmoothedByFormulas(const std::string& h) {
  const Smoothed smoothed = ::SmoothedByFormulas(std::vector<uint8_t>(h.begin(), h.end()));
  return {smoothed.map.begin(), smoothed.map.end()};
}

class Kolmsoft : public testing::Test {
 protected:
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
  EXPECT_EQ(Crc(SmoothedByFormulas(map)), kSmoothedCrc);
  EXPECT_EQ(smoothed, SmoothedByFormulas(map));
  EXPECT_EQ(FileCrc(dir / "kolm1.klm"), kMapCrc);
}

TEST_F(Kolmsoft, GeneratedMapsFollowTheCellFormulas) {
  for (const char* seed : {"0", "31337", "65535"}) {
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
  EXPECT_EQ(FileCrc(dir / "kolm1.klm"), kMapCrc);
}

TEST_F(Kolmsoft, ArgumentsAfterTheSecondAreIgnored) {
  const RunResult run = Run({"kolm1.klm", "kolm2.klm", "extra.klm"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(FileCrc(dir / "kolm2.klm"), kSmoothedCrc);
  EXPECT_FALSE(PathExists(dir / "extra.klm"));
}

TEST_F(Kolmsoft, LongerInputHasItsFirst64000BytesUsed) {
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

TEST_F(Kolmsoft, ExistingOutputIsOverwrittenAfterYes) {
  for (const char* answer : {"y", "Y"}) {
    WriteFileBytes(dir / "kolm2.klm", kOldContent);
    const RunResult run = Run({"kolm1.klm", "kolm2.klm"}, Keys(answer));
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.console, Prompt("kolm2.klm") + answer + "\r\n");
    EXPECT_EQ(FileCrc(dir / "kolm2.klm"), kSmoothedCrc);
  }
}

TEST_F(Kolmsoft, ExistingOutputIsLeftAfterNo) {
  for (const char* keys : {"n", "N", "xn", ""}) {
    WriteFileBytes(dir / "kolm2.klm", kOldContent);
    const RunResult run = Run({"kolm1.klm", "kolm2.klm"}, Keys(keys));
    EXPECT_EQ(run.exit_code, 1) << keys;
    EXPECT_EQ(run.console.substr(run.console.size() - 4), "\r\n\r\n") << keys;
    EXPECT_EQ(ReadFileBytes(dir / "kolm2.klm"), kOldContent) << keys;
  }
  const RunResult run = Run({"kolm1.klm", "kolm2.klm"}, Keys("n"));
  EXPECT_EQ(run.console, Prompt("kolm2.klm") + "n\r\n\r\n");
}

TEST_F(Kolmsoft, ReadOnlyOutputCannotBeCreated) {
  WriteFileBytes(dir / "kolm2.klm", kOldContent);
  chmod((dir / "kolm2.klm").c_str(), 0444);
  const RunResult run = Run({"kolm1.klm", "kolm2.klm"}, Keys("y"));
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.console, Prompt("kolm2.klm") + "y\r\nError opening output file!\r\n");
  EXPECT_EQ(ReadFileBytes(dir / "kolm2.klm"), kOldContent);
}

TEST_F(Kolmsoft, OutputThatCannotBeCreated) {
  mkdir((dir / "folder").c_str(), 0755);
  for (const char* name : {"folder", "missing/kolm2.klm"}) {
    const RunResult run = Run({"kolm1.klm", name});
    EXPECT_EQ(run.exit_code, 1) << name;
    EXPECT_EQ(run.console, "Error opening output file!\r\n") << name;
  }
  EXPECT_FALSE(PathExists(dir / "missing"));
}

TEST_F(Kolmsoft, RefusedWriteIsAWriteError) {
  const RunResult run = Run({"kolm1.klm", "/dev/full"}, Keys("y"));
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.console, Prompt("/dev/full") + "y\r\nError writing output file\r\n");
}

TEST_F(Kolmsoft, FullDiskIsAWriteError) {
  for (const long limit : {1000L, 0L}) {
    unlink((dir / "kolm2.klm").c_str());
    const RunResult run = Run({"kolm1.klm", "kolm2.klm"},
                              Keys("", limit));
    EXPECT_EQ(run.exit_code, 1) << limit;
    EXPECT_EQ(run.console, "Error writing output file\r\n") << limit;
    // What was written before the error stays.
    const std::string written = ReadFileBytes(dir / "kolm2.klm");
    EXPECT_EQ(written.size(), static_cast<size_t>(limit));
    EXPECT_EQ(written, SmoothedByFormulas(map).substr(0, static_cast<size_t>(limit)));
  }
}

TEST_F(Kolmsoft, AtATerminalOnlyTheScreenIsCleared) {
  PtyRun run("kolmsoft", {"kolm1.klm", "kolm2.klm"}, dir.path());
  EXPECT_EQ(run.Wait(), 0);
  EXPECT_EQ(run.output(), "\x1b[H\x1b[2J");
  EXPECT_TRUE(run.TerminalRestored());
  EXPECT_EQ(FileCrc(dir / "kolm2.klm"), kSmoothedCrc);
}

}  // namespace
