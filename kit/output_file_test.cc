/*
 * Runs the output functions on real files and reads the results back. A replacement is checked
 * both before and after it is committed or abandoned, by the old name's content and by the number
 * of files in the folder, since a temporary file left behind would show only in that number.
 * Missing folders, device files and an overlong name provoke the failures. The tests of the
 * whole-file helpers also check that no I/O error stays pending.
 */
#include "kit/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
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
  // The second file is the temporary one; the commit renames it over map.r16, which brings the
  // number back to one.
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
  // Every part of the folder is a "." here and is dropped, so the empty result becomes "." again.
  // A ".." is kept, since without it the path would name another folder.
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
  // stat follows the link and fails with ENOENT, just as for a name that does not exist yet.
  EXPECT_TRUE(MayReplace(dir / "dangling"));
  EXPECT_TRUE(MayReplace("/dev/null"));
  // A file name of 300 bytes is over the usual limit of 255, so stat fails with an error other
  // than ENOENT.
  EXPECT_FALSE(MayReplace(std::string(300, 'o')));
}

TEST(OutputFile, WriteWholeOutputReplacesTheFile) {
  ScratchDir dir;
  WriteFileBytes(dir / "mosaic.vrt", "old");
  ASSERT_TRUE(WriteWholeOutput(dir / "mosaic.vrt", "<VRTDataset/>\n"));
  EXPECT_EQ(ReadFileBytes(dir / "mosaic.vrt"), "<VRTDataset/>\n");
  EXPECT_FALSE(WriteWholeOutput(dir / "missing/mosaic.vrt", "x"));
  // /dev/full is a character device, so it is opened as a stream without a temporary file, and the
  // write itself fails.
  EXPECT_FALSE(WriteWholeOutput("/dev/full", "x"));
}

TEST(OutputFile, ReadAllAtStopsAtTheEnd) {
  ScratchDir dir;
  WriteFileBytes(dir / "scene", "0123456789");
  const int fd = open((dir / "scene").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  char bytes[8] = {};
  EXPECT_EQ(ReadAllAt(fd, bytes, 4, 3), 4u);
  EXPECT_EQ(std::string(bytes, 4), "3456");
  // Only bytes 7, 8 and 9 are left of the ten, so the count is short without being a failure.
  EXPECT_EQ(ReadAllAt(fd, bytes, 8, 7), 3u);
  EXPECT_EQ(std::string(bytes, 3), "789");
  EXPECT_EQ(ReadAllAt(fd, bytes, 8, 10), 0u);
  close(fd);
  // A closed descriptor also gives 0: the count alone does not tell a failure from the file's end.
  EXPECT_EQ(ReadAllAt(fd, bytes, 8, 0), 0u);
}

// A file larger than a block comes whole; what cannot be opened or read is
// refused, with no error left pending for the next operation.
TEST(OutputFile, ReadWholeFileTakesEveryByte) {
  ScratchDir dir;
  // This makes three full blocks of 64 KiB and 8199 bytes more. The pattern repeats every 251
  // bytes, which does not divide the block size, so a repeated or swapped full block would show.
  std::string large(200 * 1024 + 7, '\0');
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 31 % 251);
  WriteFileBytes(dir / "large", large);
  WriteFileBytes(dir / "empty", "");
  // The old content must be gone after the read, unlike with ReadToEnd, which appends.
  std::string bytes = "left over";
  ASSERT_TRUE(ReadWholeFile(dir / "large", bytes));
  EXPECT_TRUE(bytes == large);
  ASSERT_TRUE(ReadWholeFile(dir / "empty", bytes));
  EXPECT_EQ(bytes, "");
  EXPECT_FALSE(ReadWholeFile(dir / "missing", bytes));
  EXPECT_FALSE(ReadWholeFile(dir.path(), bytes));
  EXPECT_EQ(PendingIoError, 0);
}

// A file of the tool's own, written where it is named and refused whole
// where it cannot be.
TEST(OutputFile, WriteWholeFileWritesInPlace) {
  ScratchDir dir;
  WriteFileBytes(dir / "export.stl", "an older and longer export");
  // The new text is shorter than the old, so a file that was not emptied first would keep the old
  // tail.
  ASSERT_TRUE(WriteWholeFile(dir / "export.stl", "solid"));
  EXPECT_EQ(ReadFileBytes(dir / "export.stl"), "solid");
  EXPECT_EQ(FilesIn(dir.path()), std::set<std::string>{"export.stl"});
  EXPECT_FALSE(WriteWholeFile(dir / "missing/export.stl", "x"));
  EXPECT_FALSE(WriteWholeFile("/dev/full", std::string(100000, 'x')));
  EXPECT_EQ(PendingIoError, 0);
}

// ReadToEnd goes on from where the file stands and adds to what is there.
TEST(OutputFile, ReadToEndAppendsTheRest) {
  ScratchDir dir;
  WriteFileBytes(dir / "scene", "head;tail");
  BlockFile file;
  OpenFile(file, dir / "scene", kOpenReadOnly);
  ASSERT_EQ(TakeIoError(), 0);
  char head[5];
  // This takes "head;" and leaves the file standing at offset 5, where ReadToEnd begins.
  BlockRead(file, head, sizeof head);
  std::string bytes = "kept:";
  EXPECT_TRUE(ReadToEnd(file, bytes));
  EXPECT_EQ(bytes, "kept:tail");
  CloseFile(file);
  EXPECT_EQ(TakeIoError(), 0);
}

}  // namespace
