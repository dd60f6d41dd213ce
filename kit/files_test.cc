/*
 * Runs the file layer against real files in a scratch directory and against the device /dev/full,
 * whose writes always fail for lack of space. PendingIoError and FileOpenMode are globals that
 * outlive a test, so the fixture sets both before each one and lays down a ten-byte file to open,
 * empty or link to. Taking an error also clears it, so each TakeIoError check speaks only for what
 * happened since the last one.
 */
#include "kit/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>

#include "tests/scratch.h"

namespace {

class Files : public testing::Test {
 protected:
  void SetUp() override {
    PendingIoError = 0;
    FileOpenMode = kOpenReadWrite;
    WriteFileBytes(dir / "map", std::string(10, 'm'));
  }
  ScratchDir dir;
};

TEST_F(Files, OpenFollowsTheOpenMode) {
  WriteFileBytes(dir / "read-only", "r");
  chmod((dir / "read-only").c_str(), 0444);
  BlockFile file;
  FileOpenMode = kOpenReadOnly;
  OpenFile(file, dir / "read-only");
  EXPECT_EQ(TakeIoError(), 0);
  CloseFile(file);
  // Root passes the system's own permission check, so EACCES can only come from the layer looking
  // at the write bits, of which 0444 has none.
  for (uint8_t mode : {kOpenWriteOnly, kOpenReadWrite}) {
    FileOpenMode = mode;
    OpenFile(file, dir / "read-only");
    EXPECT_EQ(TakeIoError(), EACCES);  // also for root
  }
  FileOpenMode = kOpenReadOnly;
  // The system lets a directory be opened read only, so EISDIR has to be raised by the layer
  // itself.
  OpenFile(file, dir.path());
  EXPECT_EQ(TakeIoError(), EISDIR);
  OpenFile(file, dir / "missing");
  EXPECT_EQ(TakeIoError(), ENOENT);
}

TEST_F(Files, OpenWithItsOwnAccessLeavesTheModeAlone) {
  WriteFileBytes(dir / "read-only", "r");
  chmod((dir / "read-only").c_str(), 0444);
  FileOpenMode = kOpenReadOnly;
  BlockFile file;
  OpenFile(file, dir / "map", kOpenReadWrite);
  EXPECT_EQ(TakeIoError(), 0);
  // A raw write proves that the descriptor itself is writable although the global mode says read
  // only.
  EXPECT_EQ(write(file.fd, "w", 1), 1);
  CloseFile(file);
  OpenFile(file, dir / "read-only", kOpenWriteOnly);
  EXPECT_EQ(TakeIoError(), EACCES);
  EXPECT_EQ(FileOpenMode, kOpenReadOnly);
}

TEST_F(Files, CanWriteFileLeavesNoErrorPending) {
  WriteFileBytes(dir / "read-only", "r");
  chmod((dir / "read-only").c_str(), 0444);
  // A stale code, to show that the probe also drops an error from before it.
  PendingIoError = 9;
  EXPECT_TRUE(CanWriteFile(dir / "map"));
  EXPECT_EQ(PendingIoError, 0);
  EXPECT_FALSE(CanWriteFile(dir / "read-only"));
  EXPECT_FALSE(CanWriteFile(dir / "missing"));
  EXPECT_FALSE(CanWriteFile(dir.path()));
  EXPECT_EQ(PendingIoError, 0);
  // Opening for writing must not truncate: all ten bytes are still there.
  EXPECT_EQ(ReadFileBytes(dir / "map"), std::string(10, 'm'));
}

TEST_F(Files, CreateEmptiesButNeverAReadOnlyFile) {
  BlockFile file;
  CreateFile(file, dir / "map");
  EXPECT_EQ(TakeIoError(), 0);
  CloseFile(file);
  EXPECT_EQ(ReadFileBytes(dir / "map"), "");

  WriteFileBytes(dir / "read-only", "keep");
  chmod((dir / "read-only").c_str(), 0444);
  CreateFile(file, dir / "read-only");
  EXPECT_NE(TakeIoError(), 0);
  // For root a plain truncating open would succeed and empty the file, so the contents are checked
  // as well as the error.
  EXPECT_EQ(ReadFileBytes(dir / "read-only"), "keep");

  CreateFile(file, dir.path());
  EXPECT_NE(TakeIoError(), 0);
  CreateFile(file, dir / "missing/new");
  EXPECT_EQ(TakeIoError(), ENOENT);
}

TEST_F(Files, ShortTransfersFailUnlessCounted) {
  BlockFile file;
  FileOpenMode = kOpenReadOnly;
  OpenFile(file, dir / "map");
  uint8_t buffer[20];
  // Asks for 20 bytes of a file of 10, with no place to store the count.
  BlockRead(file, buffer, sizeof buffer);
  EXPECT_EQ(TakeIoError(), kShortRead);
  CloseFile(file);

  // Opened afresh, because the first read left the file position at the end.
  OpenFile(file, dir / "map");
  // A value the read cannot produce, so that 10 afterwards proves the count was stored.
  size_t transferred = 99;
  BlockRead(file, buffer, sizeof buffer, &transferred);
  EXPECT_EQ(TakeIoError(), 0);
  EXPECT_EQ(transferred, 10u);
  CloseFile(file);
}

TEST_F(Files, ARefusedWriteIsPendingEvenWhenCounted) {
  BlockFile file;
  // Opens normally with the read and write access set by the fixture; only the writes are refused.
  OpenFile(file, "/dev/full");
  ASSERT_EQ(TakeIoError(), 0);
  size_t written = 99;
  BlockWrite(file, "abc", 3, &written);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(TakeIoError(), ENOSPC);
  // Without a count the system's own code is still the one reported, not kShortWrite.
  BlockWrite(file, "abc", 3);
  EXPECT_EQ(TakeIoError(), ENOSPC);
  CloseFile(file);
}

TEST_F(Files, ASuccessLeavesAPendingErrorAlone) {
  BlockFile file;
  PendingIoError = 42;
  FileOpenMode = kOpenReadOnly;
  OpenFile(file, dir / "map");
  CloseFile(file);
  EXPECT_EQ(TakeIoError(), 42);
  EXPECT_EQ(TakeIoError(), 0);
}

TEST_F(Files, TextFileGoesOutWholeOrFails) {
  auto text = std::make_unique<TextFile>();
  CreateTextFile(*text, dir / "scene");
  ASSERT_EQ(TakeIoError(), 0);
  std::string expected;
  // The lines come to 108890 bytes against a buffer of 65536, so the loop flushes once and the
  // close writes the remaining 43354.
  for (int i = 0; i < 10000; ++i) {
    const std::string line = "line " + std::to_string(i) + "\r\n";
    expected += line;
    for (char c : line) {
      // Flushing before the store keeps the index inside the buffer.
      if (text->used == kTextBufferBytes) FlushTextFile(*text);
      text->buffer[text->used++] = static_cast<uint8_t>(c);
    }
  }
  CloseTextFile(*text);
  EXPECT_EQ(TakeIoError(), 0);
  EXPECT_EQ(ReadFileBytes(dir / "scene"), expected);

  BlockFile full;
  OpenFile(full, "/dev/full");
  // The text file takes over this descriptor and closes it, so full is not closed as well. The
  // five bytes counted as used are refused by the flush, which reports kShortWrite in place of
  // ENOSPC.
  text->fd = full.fd;
  text->used = 5;
  CloseTextFile(*text);
  EXPECT_EQ(TakeIoError(), kShortWrite);
}

TEST_F(Files, SameFileByAnyPath) {
  ASSERT_EQ(link((dir / "map").c_str(), (dir / "hard").c_str()), 0);
  // The target is relative, so it resolves from the directory that holds the link.
  ASSERT_EQ(symlink("map", (dir / "soft").c_str()), 0);
  WriteFileBytes(dir / "other", "o");
  BlockFile file;
  FileOpenMode = kOpenReadOnly;
  OpenFile(file, dir / "map");
  EXPECT_TRUE(IsSameFile(file, dir / "map"));
  EXPECT_TRUE(IsSameFile(file, dir.path() + "/./map"));
  EXPECT_TRUE(IsSameFile(file, dir / "hard"));
  EXPECT_TRUE(IsSameFile(file, dir / "soft"));
  EXPECT_FALSE(IsSameFile(file, dir / "other"));
  EXPECT_FALSE(IsSameFile(file, dir / "missing"));
  CloseFile(file);
}

}  // namespace
