// Hydraulic erosion by droplets on one window of heights: each droplet runs
// downhill a cell a step, takes material up to what its speed and water can
// carry and lays it down where it slows, and lays down what it still carries
// where its life ends. Heights are whole numbers of kFixedUnitsPerMetre, so
// that what is taken is exactly what is laid down; the droplet's own
// arithmetic is single-precision +, -, *, / and sqrt in a fixed order (the
// file is built without fused multiply-adds), so its bytes are the same on
// every machine and for every build.
#ifndef KOLM_EROSION_DROPLETS_H_
#define KOLM_EROSION_DROPLETS_H_

#include <cstddef>
#include <cstdint>

// Heights in the engine: 1/4096 m, from -524 km to 524 km.
constexpr double kFixedUnitsPerMetre = 4096;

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
// their load.
struct HeightWindow {
  int32_t* heights;
  int width, height;
  size_t stride;
  bool open_west, open_east, open_north, open_south;
};

// Runs count droplets, each started at a point drawn from key and its number,
// uniformly over the core [core_x, core_x + core_width) x [core_y, ...) of the
// window; cell_size is in metres.
void RunDroplets(HeightWindow window, int core_x, int core_y, int core_width, int core_height, uint64_t count,
                 uint64_t key, double cell_size, const DropletParams& params, DropletTally& tally);

// The key of a block's droplets, from the seed and the block's place.
uint64_t DropletKey(uint32_t seed, int64_t block_column, int64_t block_row);

#endif  // KOLM_EROSION_DROPLETS_H_
