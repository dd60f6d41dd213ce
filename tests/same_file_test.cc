// Each tool whose file is a height map, with the output named as that file
// by another path: an input is read whole before the file is emptied, and
// the file itself, not a new one, ends up holding the output, byte for byte
// what a run into a fresh file writes. A tool that reads no input has the
// map there as an existing output.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "tests/fixtures.h"
#include "tests/tool_runner.h"

namespace {

// The name's ending, its dot included.
std::string EndingOf(const std::string& name) { return name.substr(name.rfind('.')); }

// The file's name by its own name, by a path through ".", by a hard link and
// by a symbolic link.
std::vector<std::string> NamesOf(const Tool& tool) {
  const std::string ending = EndingOf(tool.input != nullptr ? tool.input : tool.output);
  return {"kolm1" + ending, "./kolm1" + ending, "hard" + ending, "soft" + ending};
}

class SameFile : public testing::TestWithParam<std::tuple<const Tool*, int>> {
 protected:
  void SetUp() override {
    map = MakeUsageMap(dir.path());
    ASSERT_EQ(map.size(), 64000u);
    if (file() != "kolm1.klm") {
      ASSERT_EQ(rename((dir / "kolm1.klm").c_str(), (dir / file()).c_str()), 0);
    }
    const RunResult clean = Run(file(), "clean" + EndingOf(tool().output));
    ASSERT_EQ(clean.exit_code, 0) << clean.console;
    clean_console = clean.console;
    clean_output = ReadFileBytes(dir / ("clean" + EndingOf(tool().output)));
    ASSERT_EQ(link((dir / file()).c_str(), (dir / NamesOf(tool())[2]).c_str()), 0);
    ASSERT_EQ(symlink(file().c_str(), (dir / NamesOf(tool())[3]).c_str()), 0);
    original = IdOf(dir / file());
  }
  const Tool& tool() const { return *std::get<0>(GetParam()); }
  std::string name() const { return NamesOf(tool())[std::get<1>(GetParam())]; }
  // The map's own name.
  std::string file() const { return NamesOf(tool())[0]; }
  // The clean run's arguments, with this input, where the tool reads one,
  // and this output.
  RunResult Run(const std::string& input, const std::string& output, const std::string& keys = "") {
    std::vector<std::string> args = tool().args;
    if (tool().input != nullptr) args[0] = input;
    args[OutputArg(tool())] = output;
    return RunTool(tool().name, args, dir.path(), Keys(keys));
  }
  std::string File() const { return ReadFileBytes(dir / file()); }

  ScratchDir dir;
  std::string map;
  std::string clean_console;
  std::string clean_output;
  FileId original;
};

// The cases that read the map as the input.
class SameFileAsInput : public SameFile {};

TEST_P(SameFile, EndsHoldingTheOutput) {
  const RunResult run = Run(file(), name(), "y");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.console, Prompt(name()) + "y\r\n" + clean_console);
  EXPECT_TRUE(File() == clean_output);
  EXPECT_TRUE(IdOf(dir / file()) == original);
  EXPECT_TRUE(IdOf(dir / name()) == original);
}

TEST_P(SameFileAsInput, NamedAsTheInputTooWorksTheSame) {
  const RunResult run = Run(name(), file(), "y");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(File() == clean_output);
  EXPECT_TRUE(IdOf(dir / name()) == original);
}

TEST_P(SameFile, IsLeftAfterNo) {
  const RunResult run = Run(file(), name(), "n");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_TRUE(File() == map);
}

TEST_P(SameFile, LongerFileIsReplacedWhole) {
  WriteFileBytes(dir / file(), map + std::string(5000, '\x07'));
  const RunResult run = Run(file(), name(), "y");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(File().size(), clean_output.size());
  EXPECT_TRUE(File() == clean_output);
}

TEST_P(SameFileAsInput, ShortFileIsNotEmptied) {
  const std::string short_map = map.substr(0, 63999);
  WriteFileBytes(dir / file(), short_map);
  const RunResult run = Run(file(), name(), "y");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.console, Prompt(name()) + "y\r\n" + Line(tool().read_error));
  EXPECT_TRUE(File() == short_map);
}

TEST_P(SameFile, ReadOnlyFileCannotBeOverwritten) {
  chmod((dir / file()).c_str(), 0444);
  const RunResult run = Run(file(), name(), "y");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.console, Prompt(name()) + "y\r\nError opening output file!\r\n");
  EXPECT_TRUE(File() == map);
}

std::string CaseName(const testing::TestParamInfo<std::tuple<const Tool*, int>>& info) {
  static const char* const kCaseNames[] = {"SameName", "DotSlash", "HardLink", "SymbolicLink"};
  return std::string(std::get<0>(info.param)->name) + "_" + kCaseNames[std::get<1>(info.param)];
}

// The tools whose input is a height map, and those that read none.
INSTANTIATE_TEST_SUITE_P(Names, SameFile,
                         testing::Combine(testing::ValuesIn(ToolsWhere([](const Tool& tool) {
                                            return tool.input == nullptr || tool.content == HeightMap();
                                          })),
                                          testing::Range(0, 4)),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(Names, SameFileAsInput,
                         testing::Combine(testing::ValuesIn(ToolsWhere([](const Tool& tool) {
                                            return tool.input != nullptr && tool.content == HeightMap();
                                          })),
                                          testing::Range(0, 4)),
                         CaseName);

}  // namespace
