// Each tool that reads a file and writes another, with the output named as
// the input by another path: the input is read whole before the file is
// emptied, and the file itself, not a new one, ends up holding the output,
// byte for byte what a run into a fresh file writes.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "tests/fixtures.h"
#include "tests/tool_runner.h"

namespace {

struct Tool {
  const char* name;
  std::vector<std::string> numbers;  // the arguments after the two file names
  const char* read_error;
};

const Tool kTools[] = {
    {"kolmsoft", {}, "Error reading input file"},
    {"kolmmesh", {"319", "199", "10", "10"}, "Error reading input file!"},
    {"kolmview", {"gray", "1"}, "Error reading input file!"},
};

// kolm1.klm by its own name, by a path through ".", by a hard link and by a
// symbolic link.
const char* const kNames[] = {"kolm1.klm", "./kolm1.klm", "hard.klm", "soft.klm"};

class SameFile : public testing::TestWithParam<std::tuple<Tool, const char*>> {
 protected:
  void SetUp() override {
    map = MakeUsageMap(dir.path());
    ASSERT_EQ(map.size(), 64000u);
    const RunResult clean = Run("kolm1.klm", "clean.out");
    ASSERT_EQ(clean.exit_code, 0) << clean.console;
    clean_console = clean.console;
    clean_output = ReadFileBytes(dir / "clean.out");
    ASSERT_EQ(link((dir / "kolm1.klm").c_str(), (dir / "hard.klm").c_str()), 0);
    ASSERT_EQ(symlink("kolm1.klm", (dir / "soft.klm").c_str()), 0);
    original = IdOf(dir / "kolm1.klm");
  }
  const Tool& tool() const { return std::get<0>(GetParam()); }
  std::string name() const { return std::get<1>(GetParam()); }
  RunResult Run(const std::string& input, const std::string& output, const std::string& keys = "") {
    std::vector<std::string> args = {input, output};
    args.insert(args.end(), tool().numbers.begin(), tool().numbers.end());
    return RunTool(tool().name, args, dir.path(), Keys(keys));
  }
  std::string File() const { return ReadFileBytes(dir / "kolm1.klm"); }

  ScratchDir dir;
  std::string map;
  std::string clean_console;
  std::string clean_output;
  FileId original;
};

TEST_P(SameFile, EndsHoldingTheOutput) {
  const RunResult run = Run("kolm1.klm", name(), "y");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.console, Prompt(name()) + "y\r\n" + clean_console);
  EXPECT_TRUE(File() == clean_output);
  EXPECT_TRUE(IdOf(dir / "kolm1.klm") == original);
  EXPECT_TRUE(IdOf(dir / name()) == original);
}

TEST_P(SameFile, NamedAsTheInputTooWorksTheSame) {
  const RunResult run = Run(name(), "kolm1.klm", "y");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(File() == clean_output);
  EXPECT_TRUE(IdOf(dir / name()) == original);
}

TEST_P(SameFile, IsLeftAfterNo) {
  const RunResult run = Run("kolm1.klm", name(), "n");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_TRUE(File() == map);
}

TEST_P(SameFile, LongerFileIsReplacedWhole) {
  WriteFileBytes(dir / "kolm1.klm", map + std::string(5000, '\x07'));
  const RunResult run = Run("kolm1.klm", name(), "y");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(File().size(), clean_output.size());
  EXPECT_TRUE(File() == clean_output);
}

TEST_P(SameFile, ShortFileIsNotEmptied) {
  const std::string short_map = map.substr(0, 63999);
  WriteFileBytes(dir / "kolm1.klm", short_map);
  const RunResult run = Run("kolm1.klm", name(), "y");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.console, Prompt(name()) + "y\r\n" + Line(tool().read_error));
  EXPECT_TRUE(File() == short_map);
}

TEST_P(SameFile, ReadOnlyFileCannotBeOverwritten) {
  chmod((dir / "kolm1.klm").c_str(), 0444);
  const RunResult run = Run("kolm1.klm", name(), "y");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.console, Prompt(name()) + "y\r\nError opening output file!\r\n");
  EXPECT_TRUE(File() == map);
}

std::string CaseName(const testing::TestParamInfo<std::tuple<Tool, const char*>>& info) {
  static const char* const kCaseNames[] = {"SameName", "DotSlash", "HardLink", "SymbolicLink"};
  return std::string(std::get<0>(info.param).name) + "_" + kCaseNames[info.index % 4];
}

INSTANTIATE_TEST_SUITE_P(Names, SameFile,
                         testing::Combine(testing::ValuesIn(kTools), testing::ValuesIn(kNames)),
                         CaseName);

}  // namespace
