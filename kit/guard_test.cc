/*
 * Tests the file guard's look, question and write check. Calls that may end the tool run in a
 * child process fed with prepared keys, and the parent then judges the exit code, the console text
 * and the files left behind. FileExists runs in the test process itself, where leaked descriptors
 * and changed globals can be seen.
 */
#include "kit/guard.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/fixtures.h"
#include "tests/in_child.h"
#include "tests/scratch.h"

namespace {

// The count includes the entries "." and ".." and the descriptor of the listing itself. These are
// the same on each call, so only a difference between two counts means anything.
int OpenDescriptors() {
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  while (readdir(dir) != nullptr) ++count;
  closedir(dir);
  return count;
}

TEST(Guard, FileExistsOpensNothingAndKeepsTheMode) {
  ScratchDir dir;
  WriteFileBytes(dir / "map", std::string(10, 'm'));
  WriteFileBytes(dir / "read-only", "r");
  chmod((dir / "read-only").c_str(), 0444);
  mkdir((dir / "folder").c_str(), 0755);
  // No writer ever comes: the look must not wait for one.
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  // The path map/below runs through a regular file and so cannot exist, while folder exists but
  // does not count as a file.
  const struct {
    std::string name;
    bool exists;
  } cases[] = {{dir / "map", true},        {dir / "read-only", true}, {dir / "missing", false},
               {dir / "fifo", true},
               {dir / "folder", false},    {dir / "map/below", false}, {"", false}};
  // Taken once before the loops, so a descriptor leaked by any case shows in that case's check.
  const int descriptors = OpenDescriptors();
  for (uint8_t mode : {kOpenReadOnly, kOpenWriteOnly, kOpenReadWrite}) {
    for (const auto& c : cases) {
      FileOpenMode = mode;
      PendingIoError = 77;  // discarded by the look
      EXPECT_EQ(FileExists(c.name), c.exists) << c.name;
      EXPECT_EQ(FileOpenMode, mode);
      EXPECT_EQ(PendingIoError, 0);
      EXPECT_EQ(OpenDescriptors(), descriptors);
    }
  }
}

TEST(Guard, AskOverwriteUntilYesOrNo) {
  const struct {
    const char* keys;
    int exit_code;  // 0 for yes, 1 for no
    std::string console;
  } cases[] = {
      {"y", 0, Prompt("map") + "y\r\n"},
      {"Y", 0, Prompt("map") + "Y\r\n"},
      {"n", 1, Prompt("map") + "n\r\n"},
      {"N", 1, Prompt("map") + "N\r\n"},
      {"xY", 0, Prompt("map") + "x\r\n" + Prompt("map") + "Y\r\n"},
      // The end of the keys is no, with an empty line end.
      {"", 1, Prompt("map") + "\r\n"},
      {"x", 1, Prompt("map") + "x\r\n" + Prompt("map") + "\r\n"},
  };
  for (const auto& c : cases) {
    // The answer travels back as the exit code, 0 for yes and 1 for no.
    const ChildRun run = InChild([] { EndTool(AskOverwrite("map") ? 0 : 1); }, c.keys);
    EXPECT_EQ(run.exit_code, c.exit_code) << c.keys;
    EXPECT_EQ(run.console, c.console) << c.keys;
  }
}

TEST(Guard, AnOutputThatIsTheInputIsOnlyCheckedForWriting) {
  ScratchDir dir;
  WriteFileBytes(dir / "map", std::string(10, 'm'));
  ASSERT_EQ(link((dir / "map").c_str(), (dir / "hard").c_str()), 0);
  WriteFileBytes(dir / "other", "o");
  // Two keys, because both outputs exist and each guard asks its own question.
  ChildRun run = InChild([&dir] {
    BlockFile input;
    OpenInput(input, dir / "map");
    // The hard link must be recognised as the input and the separate file must not; the second
    // guard runs only if the first returns true.
    EndTool(GuardOutput(dir / "hard", input) && !GuardOutput(dir / "other", input) ? 0 : 1);
  }, "yy");
  EXPECT_EQ(run.exit_code, 0) << run.console;
  EXPECT_EQ(ReadFileBytes(dir / "map"), std::string(10, 'm'));
  // Even after a yes the guard leaves the contents alone; emptying is left to CreateOutput.
  EXPECT_EQ(ReadFileBytes(dir / "other"), "o");

  // The mode belongs to the inode, so this makes the hard link read-only too.
  chmod((dir / "map").c_str(), 0444);
  run = InChild([&dir] {
    BlockFile input;
    OpenInput(input, dir / "map");
    (void)GuardOutput(dir / "hard", input);
  }, "y");
  // The child's code never calls EndTool, so the 1 comes from the guard ending the tool. The
  // question is still asked first, as the console text shows.
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.console, Prompt(dir / "hard") + "y\r\nError opening output file!\r\n");
}

}  // namespace
