#include "viewer/room.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

struct RoomCase {
  ConsoleSize size;
  bool sixel;
  int width, height;
};

// A row is left for the prompt; sixels take a cell's height from the
// terminal's pixels, or 16 where it says none.
TEST(TerminalRoom, IsTheTerminalLessThePromptRow) {
  unsetenv("COLUMNS");
  unsetenv("LINES");
  for (const RoomCase& c : {RoomCase{{120, 40, 0, 0}, false, 120, 78},
                            RoomCase{{120, 40, 0, 0}, true, 960, 624},
                            RoomCase{{120, 40, 1200, 800}, true, 1200, 780},
                            RoomCase{{120, 1, 0, 0}, false, 120, 2},
                            RoomCase{{0, 0, 0, 0}, false, 80, 46}}) {
    const Room room = TerminalRoom(c.size, c.sixel);
    EXPECT_EQ(room.width, c.width) << c.size.columns << "x" << c.size.rows << " sixel " << c.sixel;
    EXPECT_EQ(room.height, c.height) << c.size.columns << "x" << c.size.rows << " sixel " << c.sixel;
  }
  setenv("COLUMNS", "100", 1);
  setenv("LINES", "30", 1);
  const Room room = TerminalRoom({}, false);
  EXPECT_EQ(room.width, 100);
  EXPECT_EQ(room.height, 58);
  unsetenv("COLUMNS");
  unsetenv("LINES");
}

// The aspect is kept at the ends of the maps' sizes, and no picture is
// less than a pixel wide or wider than its map.
TEST(TerminalRoom, WidthKeepsTheAspect) {
  const Room room{120, 78};
  EXPECT_EQ(WidthInRoom(1025, 1025, room), 78);
  EXPECT_EQ(WidthInRoom(2049, 1025, room), 120);
  EXPECT_EQ(WidthInRoom(64, 64, room), 64);
  EXPECT_EQ(WidthInRoom(2, 65537, room), 1);
  EXPECT_EQ(WidthInRoom(65537, 2, room), 120);
}

Map Flat(int width, int height) {
  Map map;
  map.width = width;
  map.height = height;
  map.depth = Depth::k8;
  map.samples.assign(static_cast<size_t>(width) * height, 7);
  return map;
}

// A map taller than the room is narrowed into it, the cells as much wider;
// one that fits is kept as it is.
TEST(TerminalRoom, ATallMapIsNarrowedIntoTheRoom) {
  const Room room{120, 78};
  const Map tall = FitMapInRoom(Flat(120, 120), room);
  EXPECT_EQ(tall.width, 78);
  EXPECT_EQ(tall.height, 78);
  EXPECT_DOUBLE_EQ(tall.units.cell_size, 10.0 * 120 / 78);
  const Map low = FitMapInRoom(Flat(120, 60), room);
  EXPECT_EQ(low.width, 120);
  EXPECT_EQ(low.height, 60);
}

}  // namespace
