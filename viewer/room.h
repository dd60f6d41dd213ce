// The room a picture has on the terminal that standard output is, and a
// map's picture fitted into it whole: as wide as the terminal unless that
// makes it taller than the terminal, a row left for the prompt after it.
#ifndef KOLM_VIEWER_ROOM_H_
#define KOLM_VIEWER_ROOM_H_

#include "kit/console.h"
#include "maps/map_reader.h"

// Pixels across and down.
struct Room {
  int width = 0, height = 0;
};

// The room of a terminal of that size: for half blocks a pixel a column and
// two a row; for sixels its pixels, or 8 x 16 a cell where it gives none.
// A terminal that says no columns or rows has $COLUMNS and $LINES, or 80
// and 24.
Room TerminalRoom(const ConsoleSize& size, bool sixel);

// The width of the picture of a map of width x height samples, a pixel a
// sample, that fits the room with its aspect kept: no wider than the map
// or the room, and at most the room's height high.
int WidthInRoom(int width, int height, const Room& room);

// The map, narrowed to the room's height where it is taller.
Map FitMapInRoom(Map map, const Room& room);

#endif  // KOLM_VIEWER_ROOM_H_
