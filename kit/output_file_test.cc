#include "kit/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/scratch.h"

namespace {

TEST(OutputFile, TheNameHoldsNothingNewUntilTheCommit) {
  ScratchDir dir;
  const std::string name = dir / "map.r16";
  WriteFileBytes(name, "old");
  OutputFile output;
  ASSERT_TRUE(BeginOutput(output, name, false));
  ASSERT_TRUE(WriteAllAt(output.fd, "new bytes", 9, 0));
  EXPECT_EQ(ReadFileBytes(name), "old");
  EXPECT_EQ(FilesIn(dir.path()).size(), 2u);
  ASSERT_TRUE(CommitOutput(output));
  EXPECT_EQ(ReadFileBytes(name), "new bytes");
  EXPECT_EQ(FilesIn(dir.path()).size(), 1u);
}

TEST(OutputFile, AnAbandonedOutputLeavesTheOldFile) {
  ScratchDir dir;
  const std::string name = dir / "map.r16";
  WriteFileBytes(name, "old");
  OutputFile output;
  ASSERT_TRUE(BeginOutput(output, name, false));
  ASSERT_TRUE(WriteAllAt(output.fd, "half", 4, 0));
  AbandonOutput(output);
  EXPECT_EQ(ReadFileBytes(name), "old");
  EXPECT_EQ(FilesIn(dir.path()).size(), 1u);
}

// The temporary file lies in the output's folder, named without its "."
// steps, so that a name that fits a path's limit leaves room for it.
TEST(OutputFile, TheTemporaryFileIsBesideTheOutput) {
  EXPECT_EQ(FolderOf("map.r16"), ".");
  EXPECT_EQ(FolderOf("./././map.r16"), ".");
  EXPECT_EQ(FolderOf("a//./b/map.r16"), "a/b");
  EXPECT_EQ(FolderOf("/map.r16"), "/");
  EXPECT_EQ(FolderOf("../map.r16"), "..");
}

TEST(OutputFile, WhatMayBeReplaced) {
  ScratchDir dir;
  EXPECT_TRUE(MayReplace(dir / "new.r16"));
  ASSERT_EQ(mkdir((dir / "folder").c_str(), 0755), 0);
  EXPECT_FALSE(MayReplace(dir / "folder"));
  WriteFileBytes(dir / "read-only", "x");
  ASSERT_EQ(chmod((dir / "read-only").c_str(), 0444), 0);
  EXPECT_FALSE(MayReplace(dir / "read-only"));
  ASSERT_EQ(symlink("missing", (dir / "dangling").c_str()), 0);
  EXPECT_TRUE(MayReplace(dir / "dangling"));
  EXPECT_TRUE(MayReplace("/dev/null"));
  EXPECT_FALSE(MayReplace(std::string(300, 'o')));
}

TEST(OutputFile, WriteWholeOutputReplacesTheFile) {
  ScratchDir dir;
  WriteFileBytes(dir / "mosaic.vrt", "old");
  ASSERT_TRUE(WriteWholeOutput(dir / "mosaic.vrt", "<VRTDataset/>\n"));
  EXPECT_EQ(ReadFileBytes(dir / "mosaic.vrt"), "<VRTDataset/>\n");
  EXPECT_FALSE(WriteWholeOutput(dir / "missing/mosaic.vrt", "x"));
  EXPECT_FALSE(WriteWholeOutput("/dev/full", "x"));
}

}  // namespace
