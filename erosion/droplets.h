// Hydraulic erosion by droplets on one window of heights: each droplet runs
// downhill a cell a step, takes material up to what its speed and water can
// carry and lays it down where it slows, and lays down what it still carries
// where its life ends. Water lowers and fills: no sample is cut below the
// level the droplet runs on to, nor raised above the highest sample its
// brush has met, so the heights never leave the range they had; the map's
// edge keeps its heights, the base level the ground within wears down
// towards. Heights are whole numbers of kFixedUnitsPerMetre, so that what is
// taken is exactly what is laid down; the droplet's own arithmetic is
// single-precision +, -, *, / and sqrt in a fixed order (the file is built
// without fused multiply-adds), so its bytes are the same on every machine
// and for every build.
#ifndef KOLM_EROSION_DROPLETS_H_
#define KOLM_EROSION_DROPLETS_H_

#include <cstddef>
#include <cstdint>

// Heights in the engine: 1/4096 m, from -524 km to 524 km.
constexpr double kFixedUnitsPerMetre = 4096;
// A sample without a height (a map's nodata): no droplet enters its cells,
// and nothing is taken from it or laid on it.
constexpr int32_t kFixedHole = INT32_MIN;

// Metres between a map's columns and between its rows.
struct CellSpacing {
  double east_west = 10, north_south = 10;
};

// A droplet lives at most this many steps of at most a cell each, and its
// brush reaches kBrushRadius cells round its node: a droplet started in a
// block's core never touches a sample farther than kDropletReach from it.
constexpr int kDropletSteps = 32;
constexpr int kBrushRadius = 3;
constexpr int kDropletReach = kDropletSteps + kBrushRadius + 2;

// The parameters with plain names; everything else of the model is fixed.
struct DropletParams {
  float carry = 1;       // what a droplet can hold, per fall, speed and water
  float erosion = 0.3f;  // the share of the difference to its load it takes up (or lays down) a step
  float inertia = 0.1f;  // how much of its direction a droplet keeps against the slope
};

// What the droplets of a window did, in fixed units.
struct DropletTally {
  int64_t taken = 0;  // material taken up
  int64_t lost = 0;   // carried off the map's edge
};

// A window of heights, rows of width samples stride apart; `open_*` says
// whether that side continues past the window (so that no droplet may reach
// it) rather than being the map's edge, over which droplets leave with
// their load, as they do into a hole.
struct HeightWindow {
  int32_t* heights;
  int width, height;
  size_t stride;
  bool open_west, open_east, open_north, open_south;
};

// Where a window's droplets start: a point drawn uniformly over the core
// [x, x + width) x [y, y + height), moved by up to spread samples each way
// (drawn uniformly too) and folded back at the map's edges. Cores that tile
// a map so give it the same density of starts everywhere, and each core's
// share fades out over 2 * spread samples across its edges.
struct DropletStarts {
  int x, y, width, height, spread;
};

// Runs count droplets, each started at a point drawn from key and its number;
// the window holds the starts and kDropletReach round them.
void RunDroplets(HeightWindow window, DropletStarts starts, uint64_t count, uint64_t key, CellSpacing cell,
                 const DropletParams& params, DropletTally& tally);

// The key of a block's droplets, from the seed and the block's place.
uint64_t DropletKey(uint32_t seed, int64_t block_column, int64_t block_row);

#endif  // KOLM_EROSION_DROPLETS_H_
