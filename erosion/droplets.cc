#include "erosion/droplets.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace {

// The model's fixed constants, in its unit of length, the shorter of the
// cell's sides: heights are measured in it, so that a slope of 1 is 45
// degrees whatever the map's scale.
constexpr float kGravity = 1.0f;
constexpr float kEvaporation = 0.02f;
constexpr float kMinCapacity = 0.0005f;

// The brush: the 5 x 5 samples round a node, which are those nearer than
// kBrushRadius to it, weighted by how much nearer.
constexpr int kBrushReach = 2;
constexpr int kBrushSide = 2 * kBrushReach + 1;
static_assert(2 * kBrushReach * kBrushReach < kBrushRadius * kBrushRadius &&
              (kBrushReach + 1) * (kBrushReach + 1) >= kBrushRadius * kBrushRadius);

struct Brush {
  int32_t weight[kBrushSide][kBrushSide];  // of 65536, falling off linearly to the radius
};

Brush MakeBrush() {
  Brush brush{};
  double weights[kBrushSide][kBrushSide];
  double sum = 0;
  for (int y = 0; y < kBrushSide; ++y)
    for (int x = 0; x < kBrushSide; ++x) {
      const int dx = x - kBrushReach, dy = y - kBrushReach;
      weights[y][x] = 1 - std::sqrt(static_cast<double>(dx * dx + dy * dy)) / kBrushRadius;
      sum += weights[y][x];
    }
  for (int y = 0; y < kBrushSide; ++y)
    for (int x = 0; x < kBrushSide; ++x) brush.weight[y][x] = static_cast<int32_t>(weights[y][x] / sum * 65536);
  return brush;
}

const Brush& TheBrush() {
  static const Brush brush = MakeBrush();
  return brush;
}

// The samples of a window that may change, [x0, x1) x [y0, y1): all but the
// map's edge, the ground's base level, which keeps its heights: water
// leaves over it and cuts the ground within down towards it, and nothing is
// laid on it.
struct Changeable {
  int x0, x1, y0, y1;
  bool Holds(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
  bool HoldsBrush(int x, int y) const {
    return x - kBrushReach >= x0 && x + kBrushReach < x1 && y - kBrushReach >= y0 && y + kBrushReach < y1;
  }
};

Changeable ChangeableOf(const HeightWindow& window) {
  return {window.open_west ? 0 : 1, window.width - (window.open_east ? 0 : 1), window.open_north ? 0 : 1,
          window.height - (window.open_south ? 0 : 1)};
}

uint64_t SplitMix(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15u);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  return z ^ (z >> 31);
}

// A number in [0, 1) from 24 bits of r.
float Unit(uint64_t r) { return static_cast<float>(r >> 40) * 0x1p-24f; }

int32_t* SampleAt(const HeightWindow& window, int x, int y) {
  return window.heights + static_cast<size_t>(y) * window.stride + static_cast<size_t>(x);
}

// The four samples round a point in cell (x, y), where in the cell it
// lies, and its bilinear level in fixed units (of weights in 256ths, so
// never below the lowest of the four nor above the highest), to which the
// droplet holds the samples it changes.
struct Cell {
  int x, y;
  float fx, fy;
  int32_t nw, ne, sw, se;
  int32_t level;
};

// False when a sample round the cell is a hole.
bool CellAt(const HeightWindow& window, float px, float py, Cell& cell) {
  cell.x = static_cast<int>(px);
  cell.y = static_cast<int>(py);
  cell.fx = px - static_cast<float>(cell.x);
  cell.fy = py - static_cast<float>(cell.y);
  const int32_t* const at = SampleAt(window, cell.x, cell.y);
  cell.nw = at[0];
  cell.ne = at[1];
  cell.sw = at[window.stride];
  cell.se = at[window.stride + 1];
  const int64_t wx = static_cast<int64_t>(cell.fx * 256.0f), wy = static_cast<int64_t>(cell.fy * 256.0f);
  const int64_t north = cell.nw + ((int64_t{cell.ne} - cell.nw) * wx >> 8);
  const int64_t south = cell.sw + ((int64_t{cell.se} - cell.sw) * wx >> 8);
  cell.level = static_cast<int32_t>(north + ((south - north) * wy >> 8));
  return cell.nw != kFixedHole && cell.ne != kFixedHole && cell.sw != kFixedHole && cell.se != kFixedHole;
}

struct Surface {
  float height, gradient_x, gradient_y;
};

// The bilinear height and its gradient along the rows and columns, in the
// model's units.
Surface SurfaceOf(const Cell& cell, float to_units) {
  const float nw = static_cast<float>(cell.nw) * to_units;
  const float ne = static_cast<float>(cell.ne) * to_units;
  const float sw = static_cast<float>(cell.sw) * to_units;
  const float se = static_cast<float>(cell.se) * to_units;
  const float north = nw + cell.fx * (ne - nw);
  const float south = sw + cell.fx * (se - sw);
  return {north + cell.fy * (south - north), (ne - nw) + cell.fy * ((se - sw) - (ne - nw)), south - north};
}

// What a sample of height takes of share: what may be laid on it up to
// bound (kRaise), or taken from it down to bound (a hole lies below any).
template <bool kRaise>
int64_t PartOf(int32_t height, int64_t share, int32_t bound) {
  const int64_t room = kRaise ? (height == kFixedHole ? 0 : int64_t{bound} - height) : int64_t{height} - bound;
  const int64_t part = std::min(share, room);
  // None below zero, by a mask: a branch on it is as often mispredicted as
  // not, and costs a third of the droplets' time.
  return part & ~(part >> 63);
}

// Raises a sample by up to part, not above cap; returns what it laid.
int64_t Raise(int32_t& height, int64_t part, int32_t cap) {
  const int64_t laid = PartOf<true>(height, part, cap);
  height = static_cast<int32_t>(height + laid);
  return laid;
}

// Fills the hollow behind a droplet that climbs: amount shared by the four
// samples round its point, none raised above cap; returns what it laid.
int64_t Deposit(const HeightWindow& window, const Changeable& changeable, const Cell& cell, int64_t amount,
                int32_t cap) {
  const int64_t wx = static_cast<int64_t>(cell.fx * 256.0f), wy = static_cast<int64_t>(cell.fy * 256.0f);
  const int64_t se = amount * wx * wy >> 16;
  const int64_t ne = amount * wx * (256 - wy) >> 16;
  const int64_t sw = amount * (256 - wx) * wy >> 16;
  const int64_t nw = amount - se - ne - sw;
  int32_t* const at = SampleAt(window, cell.x, cell.y);
  const int x = cell.x, y = cell.y;
  return (changeable.Holds(x, y) ? Raise(at[0], nw, cap) : 0) +
         (changeable.Holds(x + 1, y) ? Raise(at[1], ne, cap) : 0) +
         (changeable.Holds(x, y + 1) ? Raise(at[window.stride], sw, cap) : 0) +
         (changeable.Holds(x + 1, y + 1) ? Raise(at[window.stride + 1], se, cap) : 0);
}

// amount shared among the brush round sample (x, y) in whole units, the
// centre's share taking what the others' rounding leaves, and laid on each
// sample up to bound (kRaise) or taken from it down to bound; the samples
// that may not change take no part. Returns what was laid or taken;
// highest keeps the highest sample met.
template <bool kRaise>
int64_t ChangeBrush(const HeightWindow& window, const Changeable& changeable, const Brush& brush, int x, int y,
                    int64_t amount, int32_t bound, int32_t& highest) {
  int32_t* const corner = SampleAt(window, x - kBrushReach, y - kBrushReach);
  const bool whole = changeable.HoldsBrush(x, y);
  int64_t rest = amount, sum = 0;
  int32_t top = highest;
  for (int by = 0; by < kBrushSide; ++by) {
    int32_t* const row = corner + static_cast<ptrdiff_t>(by) * static_cast<ptrdiff_t>(window.stride);
    for (int bx = 0; bx < kBrushSide; ++bx) {
      if (by == kBrushReach && bx == kBrushReach) continue;
      const int64_t share = amount * brush.weight[by][bx] >> 16;
      rest -= share;
      if (!whole && !changeable.Holds(x - kBrushReach + bx, y - kBrushReach + by)) continue;
      const int32_t height = row[bx];
      const int64_t part = PartOf<kRaise>(height, share, bound);
      top = std::max(top, height);
      row[bx] = static_cast<int32_t>(kRaise ? height + part : height - part);
      sum += part;
    }
  }
  if (changeable.Holds(x, y)) {
    int32_t& centre = *SampleAt(window, x, y);
    const int64_t part = PartOf<kRaise>(centre, rest, bound);
    top = std::max(top, centre);
    centre = static_cast<int32_t>(kRaise ? centre + part : centre - part);
    sum += part;
  }
  highest = top;
  return sum;
}

// Takes up to amount from the brush round sample (x, y), none of it below
// floor, and returns what it took; highest keeps the highest sample the
// brush met.
int64_t Erode(const HeightWindow& window, const Changeable& changeable, const Brush& brush, int x, int y,
              int64_t amount, int32_t floor, int32_t& highest) {
  return ChangeBrush<false>(window, changeable, brush, x, y, amount, floor, highest);
}

// Lays up to amount down over the brush round sample (x, y), none of it
// above cap; returns what it laid.
int64_t Spread(const HeightWindow& window, const Changeable& changeable, const Brush& brush, int x, int y,
               int64_t amount, int32_t cap) {
  int32_t unused = cap;
  return ChangeBrush<true>(window, changeable, brush, x, y, amount, cap, unused);
}

// Lays up to amount down on the brush round sample (x, y) as water fills a
// hollow: its lowest samples raised to one level, at most cap. Returns
// what it laid: all of amount, or what fills the brush to cap.
int64_t Fill(const HeightWindow& window, const Changeable& changeable, int x, int y, int64_t amount, int32_t cap) {
  int32_t* low[kBrushSide * kBrushSide];
  int n = 0;
  for (int by = y - kBrushReach; by <= y + kBrushReach; ++by)
    for (int bx = x - kBrushReach; bx <= x + kBrushReach; ++bx) {
      if (!changeable.Holds(bx, by)) continue;
      int32_t* const sample = SampleAt(window, bx, by);
      if (*sample == kFixedHole || *sample >= cap) continue;
      int k = n++;
      for (; k > 0 && *low[k - 1] > *sample; --k) low[k] = low[k - 1];
      low[k] = sample;
    }
  // The k lowest samples, raised to the next one's height, hold room.
  int64_t sum = 0;
  int k = 0;
  int64_t top = cap;
  while (k < n) {
    sum += *low[k++];
    top = k < n ? int64_t{*low[k]} : int64_t{cap};
    if (k * top - sum >= amount) break;
  }
  if (k == 0) return 0;
  const int64_t room = k * top - sum;
  if (room <= amount) {
    for (int i = 0; i < k; ++i) *low[i] = static_cast<int32_t>(top);
    return room;
  }
  const int64_t level = (sum + amount) / k, over = sum + amount - level * k;
  for (int i = 0; i < k; ++i) *low[i] = static_cast<int32_t>(level + (i < over));
  return amount;
}

// A start beyond the map's edge folded back into [0, last), as if the map
// went on mirrored there; a window's open sides lie beyond every start.
float Fold(float p, float last) {
  if (p >= 0 && p < last) return p;
  float folded = std::fmod(std::fabs(p), 2 * last);
  if (folded >= last) folded = 2 * last - folded;
  return folded < last ? folded : std::nextafter(last, 0.0f);
}

}  // namespace

uint64_t DropletKey(uint32_t seed, int64_t block_column, int64_t block_row) {
  uint64_t state = seed;
  state = SplitMix(state) ^ static_cast<uint64_t>(block_column);
  state = SplitMix(state) ^ static_cast<uint64_t>(block_row);
  return SplitMix(state);
}

void RunDroplets(HeightWindow window, DropletStarts starts, uint64_t count, uint64_t key, CellSpacing cell_spacing,
                 const DropletParams& params, DropletTally& tally) {
  assert(starts.x >= 0 && starts.y >= 0 && starts.x + starts.width <= window.width &&
         starts.y + starts.height <= window.height && starts.spread >= 0);
  assert(cell_spacing.east_west > 0 && cell_spacing.north_south > 0);
  assert(window.heights != nullptr && window.width > 0 && window.height > 0 &&
         window.stride >= static_cast<size_t>(window.width));
  // A side that continues past the window lies beyond every droplet's reach.
  assert(!window.open_west || starts.x - starts.spread >= kDropletReach);
  assert(!window.open_north || starts.y - starts.spread >= kDropletReach);
  assert(!window.open_east || window.width - starts.x - starts.width - starts.spread >= kDropletReach);
  assert(!window.open_south || window.height - starts.y - starts.height - starts.spread >= kDropletReach);
  // A droplet's cell needs its east and south neighbours.
  const float span_x = static_cast<float>(std::min(starts.width, window.width - 1 - starts.x));
  const float span_y = static_cast<float>(std::min(starts.height, window.height - 1 - starts.y));
  if (span_x <= 0 || span_y <= 0) return;
  const float spread = static_cast<float>(2 * starts.spread);
  // A step of the model's unit is at most a cell along either axis.
  const double unit = std::min(cell_spacing.east_west, cell_spacing.north_south);
  const float step_x = static_cast<float>(unit / cell_spacing.east_west);
  const float step_y = static_cast<float>(unit / cell_spacing.north_south);
  const float to_units = static_cast<float>(1 / (kFixedUnitsPerMetre * unit));
  const float from_units = static_cast<float>(kFixedUnitsPerMetre * unit);
  const float last_x = static_cast<float>(window.width - 1), last_y = static_cast<float>(window.height - 1);
  const float keep = params.inertia, turn = 1.0f - params.inertia;
  const Brush& brush = TheBrush();
  const Changeable changeable = ChangeableOf(window);
  uint64_t state = key;
  // The samples a droplet's brushes were centred on, where what it could
  // not lay down at its end goes back.
  int path_x[kDropletSteps], path_y[kDropletSteps];
  for (uint64_t droplet = 0; droplet < count; ++droplet) {
    const float ux = Unit(SplitMix(state)), uy = Unit(SplitMix(state));
    const float sx = Unit(SplitMix(state)), sy = Unit(SplitMix(state));
    float px = Fold(static_cast<float>(starts.x) + ux * span_x + (sx - 0.5f) * spread, last_x);
    float py = Fold(static_cast<float>(starts.y) + uy * span_y + (sy - 0.5f) * spread, last_y);
    Cell here;
    if (!CellAt(window, px, py, here)) continue;
    float dx = 0, dy = 0, speed = 1, water = 1;
    int64_t load = 0;
    // The highest level the droplet has seen and the highest sample its
    // brushes met: what it lays down goes no higher.
    int32_t ceiling = here.level;
    int steps = 0;
    for (; steps < kDropletSteps; ++steps) {
      const Surface surface = SurfaceOf(here, to_units);
      dx = dx * keep - surface.gradient_x * step_x * turn;
      dy = dy * keep - surface.gradient_y * step_y * turn;
      const float length = std::sqrt(dx * dx + dy * dy);
      if (length == 0) break;
      dx /= length;
      dy /= length;
      const float nx = px + dx * step_x, ny = py + dy * step_y;
      const int centre_x = static_cast<int>(px + 0.5f), centre_y = static_cast<int>(py + 0.5f);
      Cell next;
      if (!(nx >= 0 && ny >= 0 && nx < last_x && ny < last_y) || !CellAt(window, nx, ny, next)) {
        // Only the map's edge can be reached: an open side lies farther
        // than a droplet's life.
        assert(!(nx < 0 && window.open_west) && !(ny < 0 && window.open_north));
        assert(!(nx >= last_x && window.open_east) && !(ny >= last_y && window.open_south));
        // Over the edge the ground goes on as it falls here: the droplet
        // cuts its last step as any other, down to no lower than the lowest
        // sample round it, the edge's, then leaves with its load.
        const float fall = surface.gradient_x * dx * step_x + surface.gradient_y * dy * step_y;
        const float capacity = std::max(-fall * speed * water * params.carry, kMinCapacity);
        const float held = static_cast<float>(load) * to_units;
        if (fall < 0 && held < capacity) {
          const float amount = std::min((capacity - held) * params.erosion, -fall);
          const int32_t lowest = std::min(std::min(here.nw, here.ne), std::min(here.sw, here.se));
          const int32_t beyond = static_cast<int32_t>(
              std::max<int64_t>(lowest, int64_t{here.level} + static_cast<int64_t>(fall * from_units)));
          const int64_t taken =
              Erode(window, changeable, brush, centre_x, centre_y, static_cast<int64_t>(amount * from_units), beyond, ceiling);
          load += taken;
          tally.taken += taken;
        }
        tally.lost += load;
        load = 0;
        break;
      }
      const float fall = SurfaceOf(next, to_units).height - surface.height;
      ceiling = std::max(ceiling, next.level);
      path_x[steps] = centre_x;
      path_y[steps] = centre_y;
      const float capacity = std::max(-fall * speed * water * params.carry, kMinCapacity);
      const float held = static_cast<float>(load) * to_units;
      if (fall > 0) {
        // Uphill it fills the hollow behind it, up to the level it climbs to.
        const int64_t amount = std::min(load, static_cast<int64_t>(std::min(fall, held) * from_units));
        load -= Deposit(window, changeable, here, amount, next.level);
      } else if (held > capacity) {
        // Too laden, it drops the excess, no higher than it runs.
        const int64_t amount = std::min(load, static_cast<int64_t>((held - capacity) * params.erosion * from_units));
        load -= Spread(window, changeable, brush, centre_x, centre_y, amount, here.level);
      } else {
        // It cuts no sample below the level it runs on to.
        const float amount = std::min((capacity - held) * params.erosion, -fall);
        const int64_t taken =
            Erode(window, changeable, brush, centre_x, centre_y, static_cast<int64_t>(amount * from_units), next.level, ceiling);
        load += taken;
        tally.taken += taken;
      }
      speed = std::sqrt(std::max(0.0f, speed * speed - fall * kGravity));
      water *= 1.0f - kEvaporation;
      px = nx;
      py = ny;
      here = next;
    }
    if (load > 0) {
      // What it carries it lays down where it stops; what does not fit below
      // its ceiling fills the hollows there and back along its way, where
      // taking it made room for it.
      const int end_x = static_cast<int>(px + 0.5f), end_y = static_cast<int>(py + 0.5f);
      load -= Spread(window, changeable, brush, end_x, end_y, load, ceiling);
      if (load > 0) load -= Fill(window, changeable, end_x, end_y, load, ceiling);
      for (int step = steps - 1; load > 0 && step >= 0; --step)
        load -= Fill(window, changeable, path_x[step], path_y[step], load, ceiling);
      assert(load == 0);
    }
  }
}
