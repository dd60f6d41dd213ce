#include "erosion/droplets.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace {

// The model's fixed constants, in cells: heights are measured in cell
// sizes, so that a slope of 1 is 45 degrees whatever the map's scale.
constexpr float kGravity = 1.0f;
constexpr float kEvaporation = 0.02f;
constexpr float kMinCapacity = 0.0005f;
constexpr int kBrushCells = 25;  // offsets with x^2 + y^2 < kBrushRadius^2

struct Brush {
  int dx[kBrushCells], dy[kBrushCells];
  int32_t weight[kBrushCells];  // of 65536, falling off linearly to the radius
  int centre;
};

Brush MakeBrush() {
  Brush brush{};
  double weights[kBrushCells];
  double sum = 0;
  int n = 0;
  for (int y = -kBrushRadius; y <= kBrushRadius; ++y)
    for (int x = -kBrushRadius; x <= kBrushRadius; ++x) {
      if (x * x + y * y >= kBrushRadius * kBrushRadius) continue;
      assert(n < kBrushCells);
      brush.dx[n] = x;
      brush.dy[n] = y;
      if (x == 0 && y == 0) brush.centre = n;
      weights[n] = 1 - std::sqrt(static_cast<double>(x * x + y * y)) / kBrushRadius;
      sum += weights[n];
      ++n;
    }
  assert(n == kBrushCells);
  for (int i = 0; i < kBrushCells; ++i) brush.weight[i] = static_cast<int32_t>(weights[i] / sum * 65536);
  return brush;
}

const Brush& TheBrush() {
  static const Brush brush = MakeBrush();
  return brush;
}

uint64_t SplitMix(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15u);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  return z ^ (z >> 31);
}

// A number in [0, 1) from 24 bits of r.
float Unit(uint64_t r) { return static_cast<float>(r >> 40) * 0x1p-24f; }

// amount laid down at (x + fx, y + fy), shared by the four samples round it
// in whole units, so that nothing is gained or lost.
void Deposit(const HeightWindow& window, int x, int y, float fx, float fy, int64_t amount) {
  const int64_t wx = static_cast<int64_t>(fx * 256.0f), wy = static_cast<int64_t>(fy * 256.0f);
  const int64_t se = amount * wx * wy >> 16;
  const int64_t ne = amount * wx * (256 - wy) >> 16;
  const int64_t sw = amount * (256 - wx) * wy >> 16;
  int32_t* const at = window.heights + static_cast<size_t>(y) * window.stride + static_cast<size_t>(x);
  at[0] += static_cast<int32_t>(amount - se - ne - sw);
  at[1] += static_cast<int32_t>(ne);
  at[window.stride] += static_cast<int32_t>(sw);
  at[window.stride + 1] += static_cast<int32_t>(se);
}

// Takes amount from the brush round sample (x, y) and returns what it took:
// the part of the brush beyond the map's edge takes nothing.
int32_t Erode(const HeightWindow& window, int x, int y, int32_t amount) {
  const Brush& brush = TheBrush();
  int32_t* const at = window.heights + static_cast<size_t>(y) * window.stride + static_cast<size_t>(x);
  int32_t centre = amount, taken = amount;
  const bool inside = x >= kBrushRadius && y >= kBrushRadius && x < window.width - kBrushRadius &&
                      y < window.height - kBrushRadius;
  for (int i = 0; i < kBrushCells; ++i) {
    if (i == brush.centre) continue;
    const int32_t part = static_cast<int32_t>(int64_t{amount} * brush.weight[i] >> 16);
    centre -= part;
    if (!inside) {
      const int bx = x + brush.dx[i], by = y + brush.dy[i];
      if (bx < 0 || by < 0 || bx >= window.width || by >= window.height) {
        taken -= part;
        continue;
      }
    }
    at[static_cast<ptrdiff_t>(brush.dy[i]) * static_cast<ptrdiff_t>(window.stride) + brush.dx[i]] -= part;
  }
  at[0] -= centre;
  return taken;
}

// Lays amount down over the brush round sample (x, y); what the map's edge
// cuts off the brush goes to the centre.
void Spread(const HeightWindow& window, int x, int y, int64_t amount) {
  const Brush& brush = TheBrush();
  int32_t* const at = window.heights + static_cast<size_t>(y) * window.stride + static_cast<size_t>(x);
  int64_t centre = amount;
  const bool inside = x >= kBrushRadius && y >= kBrushRadius && x < window.width - kBrushRadius &&
                      y < window.height - kBrushRadius;
  for (int i = 0; i < kBrushCells; ++i) {
    if (i == brush.centre) continue;
    if (!inside) {
      const int bx = x + brush.dx[i], by = y + brush.dy[i];
      if (bx < 0 || by < 0 || bx >= window.width || by >= window.height) continue;
    }
    const int64_t part = amount * brush.weight[i] >> 16;
    at[static_cast<ptrdiff_t>(brush.dy[i]) * static_cast<ptrdiff_t>(window.stride) + brush.dx[i]] +=
        static_cast<int32_t>(part);
    centre -= part;
  }
  at[0] += static_cast<int32_t>(centre);
}

struct Surface {
  float height, gradient_x, gradient_y;
};

// The bilinear height and its gradient at (x + fx, y + fy), in cells.
Surface SurfaceAt(const HeightWindow& window, int x, int y, float fx, float fy, float to_cells) {
  const int32_t* const at = window.heights + static_cast<size_t>(y) * window.stride + static_cast<size_t>(x);
  const float nw = static_cast<float>(at[0]) * to_cells;
  const float ne = static_cast<float>(at[1]) * to_cells;
  const float sw = static_cast<float>(at[window.stride]) * to_cells;
  const float se = static_cast<float>(at[window.stride + 1]) * to_cells;
  const float north = nw + fx * (ne - nw);
  const float south = sw + fx * (se - sw);
  return {north + fy * (south - north), (ne - nw) + fy * ((se - sw) - (ne - nw)),
          south - north};
}

}  // namespace

uint64_t DropletKey(uint32_t seed, int64_t block_column, int64_t block_row) {
  uint64_t state = seed;
  state = SplitMix(state) ^ static_cast<uint64_t>(block_column);
  state = SplitMix(state) ^ static_cast<uint64_t>(block_row);
  return SplitMix(state);
}

void RunDroplets(HeightWindow window, int core_x, int core_y, int core_width, int core_height, uint64_t count,
                 uint64_t key, double cell_size, const DropletParams& params, DropletTally& tally) {
  assert(core_x >= 0 && core_y >= 0 && core_x + core_width <= window.width && core_y + core_height <= window.height);
  // A droplet's cell needs its east and south neighbours.
  const float span_x = static_cast<float>(std::min(core_width, window.width - 1 - core_x));
  const float span_y = static_cast<float>(std::min(core_height, window.height - 1 - core_y));
  if (span_x <= 0 || span_y <= 0) return;
  const float to_cells = static_cast<float>(1 / (kFixedUnitsPerMetre * cell_size));
  const float from_cells = static_cast<float>(kFixedUnitsPerMetre * cell_size);
  const float last_x = static_cast<float>(window.width - 1), last_y = static_cast<float>(window.height - 1);
  const float keep = params.inertia, turn = 1.0f - params.inertia;
  uint64_t state = key;
  for (uint64_t droplet = 0; droplet < count; ++droplet) {
    float px = static_cast<float>(core_x) + Unit(SplitMix(state)) * span_x;
    float py = static_cast<float>(core_y) + Unit(SplitMix(state)) * span_y;
    float dx = 0, dy = 0, speed = 1, water = 1;
    int64_t load = 0;
    for (int step = 0; step < kDropletSteps; ++step) {
      const int x = static_cast<int>(px), y = static_cast<int>(py);
      const float fx = px - static_cast<float>(x), fy = py - static_cast<float>(y);
      const Surface here = SurfaceAt(window, x, y, fx, fy, to_cells);
      dx = dx * keep - here.gradient_x * turn;
      dy = dy * keep - here.gradient_y * turn;
      const float length = std::sqrt(dx * dx + dy * dy);
      if (length == 0) break;
      dx /= length;
      dy /= length;
      const float nx = px + dx, ny = py + dy;
      if (!(nx >= 0 && ny >= 0 && nx < last_x && ny < last_y)) {
        // Only the map's edge can be reached: an open side lies farther
        // than a droplet's life.
        assert(!(nx < 0 && window.open_west) && !(ny < 0 && window.open_north));
        assert(!(nx >= last_x && window.open_east) && !(ny >= last_y && window.open_south));
        tally.lost += load;
        load = 0;
        break;
      }
      const int x2 = static_cast<int>(nx), y2 = static_cast<int>(ny);
      const float fall = SurfaceAt(window, x2, y2, nx - static_cast<float>(x2), ny - static_cast<float>(y2),
                                   to_cells).height - here.height;
      const float capacity = std::max(-fall * speed * water * params.carry, kMinCapacity);
      const float held = static_cast<float>(load) * to_cells;
      if (fall > 0 || held > capacity) {
        // Uphill it fills the hollow behind it; too laden, it drops the excess.
        const float amount = fall > 0 ? std::min(fall, held) : (held - capacity) * params.erosion;
        const int64_t laid = std::min(load, static_cast<int64_t>(amount * from_cells));
        if (fall > 0)
          Deposit(window, x, y, fx, fy, laid);
        else
          Spread(window, static_cast<int>(px + 0.5f), static_cast<int>(py + 0.5f), laid);
        load -= laid;
      } else {
        const float amount = std::min((capacity - held) * params.erosion, -fall);
        const int32_t taken = Erode(window, static_cast<int>(px + 0.5f), static_cast<int>(py + 0.5f),
                                    static_cast<int32_t>(amount * from_cells));
        load += taken;
        tally.taken += taken;
      }
      speed = std::sqrt(std::max(0.0f, speed * speed - fall * kGravity));
      water *= 1.0f - kEvaporation;
      px = nx;
      py = ny;
    }
    if (load > 0) {
      const int x = static_cast<int>(px), y = static_cast<int>(py);
      Deposit(window, x, y, px - static_cast<float>(x), py - static_cast<float>(y), load);
    }
  }
}
