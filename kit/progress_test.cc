#include "kit/progress.h"

#include <gtest/gtest.h>

TEST(ProgressLine, SaysHowFarHowFastAndHowLong) {
  EXPECT_EQ(ProgressLine(2500000, 10000000, 2.0, "samples", 0),
            "[#####...............] 25%  2.5 of 10.0 M samples  1.2 M/s  6.0 s left");
  EXPECT_EQ(ProgressLine(10000000, 10000000, 4.0, "faces", 0),
            "[####################] 100%  10.0 of 10.0 M faces  2.5 M/s  0.0 s left");
  // A count that is no million, one by one.
  EXPECT_EQ(ProgressLine(3, 20, 2.0, "steps", 0), "[###.................] 15%  3 of 20 steps  1.5/s  11.3 s left");
}

// The last column stays free, however narrow the terminal.
TEST(ProgressLine, FitsTheColumns) {
  // One column leaves room for nothing, so the line is empty.
  for (int columns : {1, 2, 10, 40})
    EXPECT_EQ(ProgressLine(1, 3, 1.0, "samples", columns).size(), static_cast<size_t>(columns - 1)) << columns;
  EXPECT_EQ(ProgressLine(1, 3, 1.0, "samples", 200), ProgressLine(1, 3, 1.0, "samples", 0));
}
