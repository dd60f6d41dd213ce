// The harness itself, as the other tests lean on it: tools started from
// several threads at once keep apart.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "tests/fixtures.h"
#include "tests/tool_runner.h"

namespace {

// The child of this test that has become the tool; -1 when none has within
// 10 s.
pid_t ChildRunning(const std::string& tool) {
  const std::filesystem::path program = std::filesystem::weakly_canonical(ToolPath(tool));
  for (int tries = 0; tries < 1000; ++tries) {
    std::error_code error;
    for (const auto& item : std::filesystem::directory_iterator("/proc", error)) {
      std::ifstream stat(item.path() / "stat");
      std::string line;
      std::getline(stat, line);
      const size_t name_end = line.rfind(')');
      int parent = -1;
      if (name_end == std::string::npos || std::sscanf(line.c_str() + name_end + 1, " %*c %d", &parent) != 1 ||
          parent != getpid())
        continue;
      if (std::filesystem::read_symlink(item.path() / "exe", error) == program)
        return static_cast<pid_t>(std::stol(item.path().filename().string()));
    }
    usleep(10000);
  }
  return -1;
}

// What each open descriptor of the process names, by number.
std::map<int, std::string> DescriptorsOf(pid_t pid) {
  std::map<int, std::string> named;
  std::error_code error;
  for (const auto& item : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error))
    named[std::stoi(item.path().filename().string())] = std::filesystem::read_symlink(item.path(), error).string();
  return named;
}

// Each descriptor beyond the standard three names a file in the folder, or
// is one that this test program was started with, which a shell passes on
// as well.
testing::AssertionResult OnlyItsOwn(const std::map<int, std::string>& descriptors, const std::string& dir,
                                    const std::map<int, std::string>& inherited) {
  const std::string folder = std::filesystem::weakly_canonical(dir).string() + "/";
  for (const int standard : {0, 1, 2})
    if (descriptors.count(standard) == 0) return testing::AssertionFailure() << "no descriptor " << standard;
  testing::AssertionResult result = testing::AssertionSuccess();
  for (const auto& [number, name] : descriptors) {
    const auto passed_on = inherited.find(number);
    if (number > 2 && name.rfind(folder, 0) != 0 && (passed_on == inherited.end() || passed_on->second != name))
      result = testing::AssertionFailure() << result.message() << " " << number << ": " << name;
  }
  return result;
}

// A tool started while other runs are under way holds none of their pipe
// ends, terminals or FIFOs: one that did would keep that run's standard
// input from ending, or its output from reaching the end, for as long as it
// lived.
TEST(ToolRunner, AToolHoldsNothingOfTheOtherRuns) {
  signal(SIGPIPE, SIG_IGN);
  std::map<int, std::string> inherited = DescriptorsOf(getpid());
  std::erase_if(inherited, [](const auto& item) { return (fcntl(item.first, F_GETFD) & FD_CLOEXEC) != 0; });
  const std::string map = HeightMap();
  ScratchDir piped, asking, reading;
  ASSERT_EQ(mkfifo((piped / "in.klm").c_str(), 0644), 0);
  ASSERT_EQ(mkfifo((reading / "in.klm").c_str(), 0644), 0);
  WriteFileBytes(asking / "out.klm", "an earlier map");

  // Keys that no prompt reads: the run's end of the tool's standard input
  // stays open while the tool waits for its FIFO.
  RunResult first;
  std::thread first_run([&] {
    first = RunTool("kolmsoft", {"in.klm", "out.klm"}, piped.path(), Keys(std::string(100000, 'y')));
  });
  const int first_writer = OpenFifoWriter(piped / "in.klm");
  EXPECT_GE(first_writer, 0);

  PtyRun at_prompt("kolmmake", {"out.klm", "20", "6", "128"}, asking.path());
  EXPECT_TRUE(at_prompt.WaitForKeyRead()) << at_prompt.output();
  const pid_t kolmmake = ChildRunning("kolmmake");
  EXPECT_GT(kolmmake, 0);
  if (kolmmake > 0) {
    EXPECT_TRUE(OnlyItsOwn(DescriptorsOf(kolmmake), asking.path(), inherited));
  }

  RunResult second;
  std::thread second_run([&] { second = RunTool("kolmview", {"in.klm", "out.png", "gray", "1"}, reading.path()); });
  const int second_writer = OpenFifoWriter(reading / "in.klm");
  EXPECT_GE(second_writer, 0);
  const pid_t kolmview = ChildRunning("kolmview");
  EXPECT_GT(kolmview, 0);
  if (kolmview > 0) {
    EXPECT_TRUE(OnlyItsOwn(DescriptorsOf(kolmview), reading.path(), inherited));
  }

  for (const int writer : {first_writer, second_writer}) {
    if (writer < 0) continue;
    WriteAllTo(writer, map);
    close(writer);
  }
  first_run.join();
  second_run.join();
  at_prompt.Type("n");
  EXPECT_EQ(at_prompt.Wait(), 1) << at_prompt.output();
  EXPECT_EQ(first.exit_code, 0) << first.console;
  EXPECT_EQ(second.exit_code, 0) << second.console;
}

}  // namespace
