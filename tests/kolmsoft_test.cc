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

std::string Prompt(const std::string& name) {
  return "File \"" + name + "\" already exist! Rewrite? [y/n] ";
}

// The smoothed map cell by cell from the loaded one h: first each column
// as a running average from the top (row 0 kept, the row below 199 zero),
// then each row from the left (column 0 kept); the last cell of a row takes
// column 0 of the next row, and the very last the off-screen cell.
std::string SmoothedByFormulas(const std::string& h) {
  auto height = [&h](int x, int y) { return static_cast<uint8_t>(h[320 * y + x]); };
  auto avg = [](int a, int b) { return static_cast<uint8_t>((a + b) >> 1); };
  uint8_t v[200][320];
  for (int x = 0; x < 320; ++x) v[0][x] = height(x, 0);
  for (int y = 1; y < 200; ++y)
    for (int x = 0; x < 320; ++x) v[y][x] = avg(y < 199 ? height(x, y + 1) : 0, v[y - 1][x]);
  const uint8_t off_screen = avg(0, v[199][0]);
  std::string s(64000, '\0');
  for (int y = 0; y < 200; ++y) {
    uint8_t left = v[y][0];
    s[320 * y] = static_cast<char>(left);
    for (int x = 1; x < 320; ++x) {
      const uint8_t right = x < 319 ? v[y][x + 1] : y < 199 ? v[y + 1][0] : off_screen;
      left = avg(right, left);
      s[320 * y + x] = static_cast<char>(left);
    }
  }
  return s;
}

class Kolmsoft : public testing::Test {
 protected:
  void SetUp() override {
    const RunResult made = RunTool("kolmmake", {"kolm1.klm", "20", "6", "128"}, dir.path());
    ASSERT_EQ(made.exit_code, 0) << "kolmmake: " << made.console << made.errors;
    map = ReadFileBytes(dir / "kolm1.klm");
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

TEST_F(Kolmsoft, InputThatCannotBeOpened) {
  mkdir((dir / "folder").c_str(), 0755);
  WriteFileBytes(dir / "kolm2.klm", kOldContent);
  for (const char* name : {"missing.klm", "folder", "missing/kolm1.klm"}) {
    const RunResult run = Run({name, "kolm2.klm"}, Keys("y"));
    EXPECT_EQ(run.exit_code, 1) << name;
    // Before the output is looked at: no prompt.
    EXPECT_EQ(run.console, "Error opening input file!\r\n") << name;
    EXPECT_EQ(ReadFileBytes(dir / "kolm2.klm"), kOldContent) << name;
  }
}

TEST_F(Kolmsoft, ShortInputIsAReadError) {
  for (const size_t length : {63999u, 1u, 0u}) {
    WriteFileBytes(dir / "short.klm", map.substr(0, length));
    unlink((dir / "kolm2.klm").c_str());
    const RunResult run = Run({"short.klm", "kolm2.klm"});
    EXPECT_EQ(run.exit_code, 1) << length;
    EXPECT_EQ(run.console, "Error reading input file\r\n") << length;
    EXPECT_TRUE(PathExists(dir / "kolm2.klm")) << length;
    EXPECT_EQ(ReadFileBytes(dir / "kolm2.klm"), "") << length;
  }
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

// The output named as the input by another path: the map is read before the
// file is emptied, and the file itself, not a new one, ends up smoothed.
class KolmsoftSameFile : public Kolmsoft, public testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    Kolmsoft::SetUp();
    ASSERT_EQ(link((dir / "kolm1.klm").c_str(), (dir / "hard.klm").c_str()), 0);
    ASSERT_EQ(symlink("kolm1.klm", (dir / "soft.klm").c_str()), 0);
    original = IdOf(dir / "kolm1.klm");
  }
  FileId original;
};

TEST_P(KolmsoftSameFile, EndsHoldingTheSmoothedMap) {
  const std::string name = GetParam();
  const RunResult run = Run({"kolm1.klm", name}, Keys("y"));
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.console, Prompt(name) + "y\r\n");
  EXPECT_EQ(FileCrc(dir / "kolm1.klm"), kSmoothedCrc);
  EXPECT_TRUE(IdOf(dir / "kolm1.klm") == original);
  EXPECT_TRUE(IdOf(dir / name) == original);
}

TEST_P(KolmsoftSameFile, NamedAsTheInputTooWorksTheSame) {
  const std::string name = GetParam();
  const RunResult run = Run({name, "kolm1.klm"}, Keys("y"));
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(FileCrc(dir / "kolm1.klm"), kSmoothedCrc);
  EXPECT_TRUE(IdOf(dir / name) == original);
}

TEST_P(KolmsoftSameFile, IsLeftAfterNo) {
  const RunResult run = Run({"kolm1.klm", GetParam()}, Keys("n"));
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(FileCrc(dir / "kolm1.klm"), kMapCrc);
}

TEST_P(KolmsoftSameFile, LongerFileIsCutToTheMap) {
  WriteFileBytes(dir / "kolm1.klm", map + std::string(5000, '\x07'));
  const RunResult run = Run({"kolm1.klm", GetParam()}, Keys("y"));
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(ReadFileBytes(dir / "kolm1.klm").size(), 64000u);
  EXPECT_EQ(FileCrc(dir / "kolm1.klm"), kSmoothedCrc);
}

TEST_P(KolmsoftSameFile, ShortFileIsNotEmptied) {
  const std::string short_map = map.substr(0, 63999);
  WriteFileBytes(dir / "kolm1.klm", short_map);
  const RunResult run = Run({"kolm1.klm", GetParam()}, Keys("y"));
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.console, Prompt(GetParam()) + "y\r\nError reading input file\r\n");
  EXPECT_EQ(ReadFileBytes(dir / "kolm1.klm"), short_map);
}

TEST_P(KolmsoftSameFile, ReadOnlyFileCannotBeOverwritten) {
  chmod((dir / "kolm1.klm").c_str(), 0444);
  const RunResult run = Run({"kolm1.klm", GetParam()}, Keys("y"));
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.console, Prompt(GetParam()) + "y\r\nError opening output file!\r\n");
  EXPECT_EQ(FileCrc(dir / "kolm1.klm"), kMapCrc);
}

std::string SameFileCaseName(const testing::TestParamInfo<const char*>& info) {
  static const char* const kNames[] = {"SameName", "DotSlash", "HardLink", "SymbolicLink"};
  return kNames[info.index];
}

INSTANTIATE_TEST_SUITE_P(Names, KolmsoftSameFile,
                         testing::Values("kolm1.klm", "./kolm1.klm", "hard.klm", "soft.klm"),
                         SameFileCaseName);

TEST_F(Kolmsoft, AtATerminalOnlyTheScreenIsCleared) {
  PtyRun run("kolmsoft", {"kolm1.klm", "kolm2.klm"}, dir.path());
  EXPECT_EQ(run.Wait(), 0);
  EXPECT_EQ(run.output(), "\x1b[H\x1b[2J");
  EXPECT_TRUE(run.TerminalRestored());
  EXPECT_EQ(FileCrc(dir / "kolm2.klm"), kSmoothedCrc);
}

// Ctrl-C while the tool waits for its input, which may never come: the
// break ends the wait at once, and the output made before the read stays
// empty.
TEST_F(Kolmsoft, BreakDuringTheReadEndsTheWait) {
  const std::string fifo = dir / "pipe.klm";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  PtyRun run("kolmsoft", {"pipe.klm", "kolm2.klm"}, dir.path());
  const int writer = OpenFifoWriter(fifo);
  ASSERT_GE(writer, 0) << run.output();
  // The output is created just before the tool blocks in the read.
  ASSERT_TRUE(WaitForPath(dir / "kolm2.klm"));
  run.Signal(SIGINT);
  EXPECT_TRUE(run.WaitFor("^C")) << run.output();
  close(writer);
  EXPECT_EQ(run.Wait(), 255);
  EXPECT_EQ(run.output(), "\x1b[H\x1b[2J^C\r\r\n");
  EXPECT_TRUE(run.TerminalRestored());
  EXPECT_EQ(ReadFileBytes(dir / "kolm2.klm"), "");
}

}  // namespace
