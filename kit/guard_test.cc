#include "kit/guard.h"

#include <dirent.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tests/scratch.h"

namespace {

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
  const struct {
    std::string name;
    bool exists;
  } cases[] = {{dir / "map", true},        {dir / "read-only", true}, {dir / "missing", false},
               {dir / "fifo", true},
               {dir / "folder", false},    {dir / "map/below", false}, {"", false}};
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

}  // namespace
