// The measures of a terrain that say whether it drains like eroded land,
// for the tests and bench/terrain_measures.sh. Its own flow routing, apart
// from any engine's, so that it checks them.
// Usage: terrain_measure [--cell-size W[xH]] [--height-range LO..HI]
//                        [--before MAP] [--talus DEG] [--slope filled|raw] MAP
// Prints one line per measure, a name then pairs of a key and its value.
// Holes (NaN, a file's nodata) are in no measure; "interior" samples are
// those whose 8 neighbours are all on the map and none a hole.
//
//   map       width x height, the cell's metres east-west x north-south
//             (the map's units; --cell-size for a file without them),
//             samples that are heights and holes.
//   concavity theta. The map is filled by a priority flood (Barnes,
//             Lehman & Mulla 2014, with its queue of pits: no epsilon, a
//             flat keeps its height) from the edge and the samples beside
//             holes; each sample drains to the steepest of its 8 neighbours
//             lower on the filled surface (the drop over the true distance,
//             cells W x H), or where none is lower, to the sample the flood
//             reached it from (an edge sample with none lower drains off the
//             map). A, the drainage area, is the m^2 of the samples that
//             drain through a sample, its own included. Channels: A >=
//             0.1 km^2. S: the drop over 5 D8 steps downstream over the
//             length of that path, on the filled surface (--slope raw: on
//             the map as it is), for channels 5 steps from any outlet and
//             S > 0 (the filled surface gives the real DEM of the tests
//             0.435, the raw one 0.374). Bins of 0.1 decade of log10 A with at least 10
//             channels; a least-squares line through the bins' (centre,
//             median log10 S): theta is minus its slope, r2 its R^2.
//   depressions  fill: the filled surface minus the map. share: of the
//             samples, those filled by more than 1 mm; largest: the largest
//             8-connected group of them, as a share of the samples; fill:
//             the mean fill in metres over all samples; of the samples
//             with A >= 1 km^2 (channels), in: the share filled > 1 mm,
//             through: the share whose D8 path (the sample and everything
//             downstream of it) holds a sample filled > 1 mm.
//   pits      of the interior samples, the share lower than all 8 neighbours.
//   laplacian sd: the standard deviation, over the samples whose 4
//             neighbours are heights, of the 5-point Laplacian
//             (hE + hW - 2h) / W^2 + (hN + hS - 2h) / H^2 (in 1/m), times
//             1000: per km.
//   change    (with --before) sd of the map minus the map before, in m, and
//             after a Gaussian blur of sd 40, 160 and 640 m (cut at 3 sd,
//             its weights taken again over the samples on the map and not
//             holes).
//   likeness  (with --before) r640: the correlation of the map and the map
//             before, both after the 640 m blur above; range: the map's
//             highest minus its lowest over the same of the map before.
//   thermal   max_angle: the steepest step between 4-neighbours, degrees;
//             steeper: the share of 4-neighbour pairs whose step is more
//             than tan(talus) x distance plus one sample's rounding (the
//             metres of one step of an 8- or 16-bit map; 0 for floats).
//   bounds    min, max: the lowest and highest height; with --before the
//             same of the map before and within: whether every height lies
//             in its range.
#include <getopt.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <queue>
#include <string>
#include <vector>

#include "kit/parse_number.h"
#include "maps/map_file.h"
#include "maps/map_options.h"
#include "maps/map_reader.h"

namespace {

constexpr double kChannelArea = 1e5;      // m^2: 0.1 km^2
constexpr double kThroughArea = 1e6;      // m^2: 1 km^2
constexpr double kDepressionFill = 1e-3;  // m
constexpr int kSlopeSteps = 5;
constexpr int kBinsPerDecade = 10;
constexpr size_t kBinCount = 10;
constexpr int32_t kOutlet = -1;

// Heights in metres, NaN for a hole, rows from the north edge.
struct Grid {
  int width = 0, height = 0;
  double dx = 0, dy = 0;  // metres east-west, north-south
  double step = 0;        // metres of one sample step: 0 for floats
  std::vector<float> z;
};

bool Hole(float value) { return std::isnan(value); }

// The 8 neighbours: east, north-east, north, ..., south-east.
constexpr int kDx[8] = {1, 1, 0, -1, -1, -1, 0, 1};
constexpr int kDy[8] = {0, -1, -1, -1, 0, 1, 1, 1};

struct Drainage {
  std::vector<float> filled;
  std::vector<uint32_t> order;    // the flood's order: every receiver comes before its donors
  std::vector<int32_t> receiver;  // kOutlet: drains off the map
  std::vector<double> area;       // m^2
};

struct Queued {
  float z;
  uint32_t sequence;
  uint32_t cell;
};
struct Later {
  bool operator()(const Queued& a, const Queued& b) const { return a.z != b.z ? a.z > b.z : a.sequence > b.sequence; }
};

bool Inside(const Grid& grid, int x, int y) { return x >= 0 && y >= 0 && x < grid.width && y < grid.height; }

// Priority flood with a queue of pits, the D8 receivers on the filled
// surface and the drainage areas.
Drainage Drain(const Grid& grid) {
  const size_t n = grid.z.size();
  const int w = grid.width;
  Drainage d;
  d.filled.assign(grid.z.begin(), grid.z.end());
  d.order.reserve(n);
  std::vector<uint8_t> seen(n, 0);
  std::vector<int8_t> from(n, -1);  // the neighbour the flood came from
  std::vector<Queued> heap_store;
  heap_store.reserve(n / 4);
  std::priority_queue<Queued, std::vector<Queued>, Later> open(Later{}, std::move(heap_store));
  std::vector<uint32_t> pits;
  size_t pit_head = 0;
  uint32_t sequence = 0;
  for (int y = 0; y < grid.height; ++y) {
    for (int x = 0; x < w; ++x) {
      const size_t c = static_cast<size_t>(y) * w + x;
      if (Hole(grid.z[c])) continue;
      bool seed = false;
      for (int k = 0; k < 8 && !seed; ++k) {
        const int nx = x + kDx[k], ny = y + kDy[k];
        seed = !Inside(grid, nx, ny) || Hole(grid.z[static_cast<size_t>(ny) * w + nx]);
      }
      if (!seed) continue;
      seen[c] = 1;
      open.push({grid.z[c], sequence++, static_cast<uint32_t>(c)});
    }
  }
  while (pit_head < pits.size() || !open.empty()) {
    uint32_t c;
    if (pit_head < pits.size()) {
      c = pits[pit_head++];
      if (pit_head == pits.size()) pits.clear(), pit_head = 0;
    } else {
      c = open.top().cell;
      open.pop();
    }
    d.order.push_back(c);
    const int x = static_cast<int>(c % w), y = static_cast<int>(c / w);
    for (int k = 0; k < 8; ++k) {
      const int nx = x + kDx[k], ny = y + kDy[k];
      if (!Inside(grid, nx, ny)) continue;
      const size_t m = static_cast<size_t>(ny) * w + nx;
      if (seen[m] || Hole(grid.z[m])) continue;
      seen[m] = 1;
      from[m] = static_cast<int8_t>((k + 4) % 8);
      if (grid.z[m] <= d.filled[c]) {
        d.filled[m] = d.filled[c];
        pits.push_back(static_cast<uint32_t>(m));
      } else {
        open.push({grid.z[m], sequence++, static_cast<uint32_t>(m)});
      }
    }
  }
  double distance[8];
  for (int k = 0; k < 8; ++k) distance[k] = std::hypot(kDx[k] * grid.dx, kDy[k] * grid.dy);
  d.receiver.assign(n, kOutlet);
  for (const uint32_t c : d.order) {
    const int x = static_cast<int>(c % w), y = static_cast<int>(c / w);
    double steepest = 0;
    for (int k = 0; k < 8; ++k) {
      const int nx = x + kDx[k], ny = y + kDy[k];
      if (!Inside(grid, nx, ny)) continue;
      const size_t m = static_cast<size_t>(ny) * w + nx;
      if (Hole(grid.z[m]) || !(d.filled[m] < d.filled[c])) continue;
      const double slope = (static_cast<double>(d.filled[c]) - d.filled[m]) / distance[k];
      if (slope > steepest) steepest = slope, d.receiver[c] = static_cast<int32_t>(m);
    }
    if (steepest == 0 && from[c] >= 0) {
      d.receiver[c] = static_cast<int32_t>(static_cast<size_t>(y + kDy[from[c]]) * w + x + kDx[from[c]]);
    }
  }
  d.area.assign(n, 0);
  for (const uint32_t c : d.order) d.area[c] = grid.dx * grid.dy;
  for (size_t i = d.order.size(); i-- > 0;) {
    const uint32_t c = d.order[i];
    if (d.receiver[c] != kOutlet) d.area[static_cast<size_t>(d.receiver[c])] += d.area[c];
  }
  return d;
}

double StepLength(const Grid& grid, size_t a, size_t b) {
  const int w = grid.width;
  const long ddx = static_cast<long>(a % w) - static_cast<long>(b % w);
  const long ddy = static_cast<long>(a / w) - static_cast<long>(b / w);
  return std::hypot(static_cast<double>(ddx) * grid.dx, static_cast<double>(ddy) * grid.dy);
}

struct Fit {
  double theta = std::numeric_limits<double>::quiet_NaN(), r2 = theta;
  size_t bins = 0, channels = 0;
};

// Slope against area over the channels, binned and fitted.
Fit Concavity(const Grid& grid, const Drainage& d, bool on_filled) {
  const std::vector<float>& surface = on_filled ? d.filled : grid.z;
  std::vector<std::vector<double>> bins;
  Fit fit;
  for (const uint32_t c : d.order) {
    if (d.area[c] < kChannelArea) continue;
    size_t at = c;
    double length = 0;
    int steps = 0;
    for (; steps < kSlopeSteps && d.receiver[at] != kOutlet; ++steps) {
      const size_t next = static_cast<size_t>(d.receiver[at]);
      length += StepLength(grid, at, next);
      at = next;
    }
    if (steps < kSlopeSteps) continue;
    const double slope = (static_cast<double>(surface[c]) - surface[at]) / length;
    if (!(slope > 0)) continue;
    const size_t bin = static_cast<size_t>(std::floor(std::log10(d.area[c]) * kBinsPerDecade));
    if (bins.size() <= bin) bins.resize(bin + 1);
    bins[bin].push_back(std::log10(slope));
    ++fit.channels;
  }
  std::vector<double> xs, ys;
  for (size_t b = 0; b < bins.size(); ++b) {
    std::vector<double>& values = bins[b];
    if (values.size() < kBinCount) continue;
    const size_t mid = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<long>(mid), values.end());
    double median = values[mid];
    if (values.size() % 2 == 0) {
      median = (median + *std::max_element(values.begin(), values.begin() + static_cast<long>(mid))) / 2;
    }
    xs.push_back((static_cast<double>(b) + 0.5) / kBinsPerDecade);
    ys.push_back(median);
  }
  fit.bins = xs.size();
  if (xs.size() < 2) return fit;
  double mx = 0, my = 0;
  for (size_t i = 0; i < xs.size(); ++i) mx += xs[i], my += ys[i];
  mx /= static_cast<double>(xs.size());
  my /= static_cast<double>(xs.size());
  double sxx = 0, sxy = 0, syy = 0;
  for (size_t i = 0; i < xs.size(); ++i) {
    sxx += (xs[i] - mx) * (xs[i] - mx);
    sxy += (xs[i] - mx) * (ys[i] - my);
    syy += (ys[i] - my) * (ys[i] - my);
  }
  const double b = sxy / sxx;
  fit.theta = -b;
  fit.r2 = syy > 0 ? b * sxy / syy : 1;
  return fit;
}

struct Depressions {
  size_t samples = 0, filled = 0, largest = 0, channels = 0, in = 0, through = 0;
  double fill = 0;
};

Depressions MeasureDepressions(const Grid& grid, const Drainage& d) {
  const size_t n = grid.z.size();
  const int w = grid.width;
  Depressions m;
  std::vector<uint8_t> deep(n, 0);
  for (const uint32_t c : d.order) {
    const double depth = static_cast<double>(d.filled[c]) - grid.z[c];
    ++m.samples;
    m.fill += depth;
    if (depth > kDepressionFill) deep[c] = 1, ++m.filled;
  }
  // Largest 8-connected group: a walk from each unvisited deep sample.
  std::vector<uint8_t> grouped(n, 0);
  std::vector<uint32_t> stack;
  for (size_t c = 0; c < n; ++c) {
    if (!deep[c] || grouped[c]) continue;
    size_t size = 0;
    grouped[c] = 1;
    stack.push_back(static_cast<uint32_t>(c));
    while (!stack.empty()) {
      const uint32_t at = stack.back();
      stack.pop_back();
      ++size;
      const int x = static_cast<int>(at % w), y = static_cast<int>(at / w);
      for (int k = 0; k < 8; ++k) {
        const int nx = x + kDx[k], ny = y + kDy[k];
        if (!Inside(grid, nx, ny)) continue;
        const size_t next = static_cast<size_t>(ny) * w + nx;
        if (deep[next] && !grouped[next]) grouped[next] = 1, stack.push_back(static_cast<uint32_t>(next));
      }
    }
    m.largest = std::max(m.largest, size);
  }
  // Whether a path meets a depression, downstream first.
  std::vector<uint8_t>& through = grouped;
  for (const uint32_t c : d.order) {
    through[c] = deep[c] || (d.receiver[c] != kOutlet && through[static_cast<size_t>(d.receiver[c])]);
    if (d.area[c] >= kThroughArea) ++m.channels, m.in += deep[c], m.through += through[c];
  }
  return m;
}

// Standard deviation, two passes.
double Sd(const std::vector<double>& values) {
  if (values.empty()) return std::numeric_limits<double>::quiet_NaN();
  double mean = 0;
  for (const double v : values) mean += v;
  mean /= static_cast<double>(values.size());
  double sum = 0;
  for (const double v : values) sum += (v - mean) * (v - mean);
  return std::sqrt(sum / static_cast<double>(values.size()));
}

struct Local {
  size_t interior = 0, pits = 0;
  double laplacian_sd = 0;
};

Local MeasureLocal(const Grid& grid) {
  const int w = grid.width, h = grid.height;
  Local m;
  std::vector<double> laplacian;
  laplacian.reserve(grid.z.size());
  for (int y = 1; y + 1 < h; ++y) {
    for (int x = 1; x + 1 < w; ++x) {
      const size_t c = static_cast<size_t>(y) * w + x;
      const double z = grid.z[c];
      if (Hole(grid.z[c])) continue;
      const double e = grid.z[c + 1], west = grid.z[c - 1], north = grid.z[c - w], south = grid.z[c + w];
      if (!std::isnan(e + west + north + south)) {
        laplacian.push_back(((e + west - 2 * z) / (grid.dx * grid.dx) + (north + south - 2 * z) / (grid.dy * grid.dy)) *
                            1000);
      }
      bool whole = true, lowest = true;
      for (int k = 0; k < 8; ++k) {
        const float other = grid.z[static_cast<size_t>(y + kDy[k]) * w + x + kDx[k]];
        if (Hole(other)) whole = false;
        if (!(z < other)) lowest = false;
      }
      if (!whole) continue;
      ++m.interior;
      m.pits += lowest;
    }
  }
  m.laplacian_sd = Sd(laplacian);
  return m;
}

// The values under a Gaussian of sd sx samples across and sy down, cut at
// 3 sd, weighed over the values that are not NaN; NaN where the sample
// itself is one.
std::vector<double> GaussianBlur(const std::vector<double>& values, int w, int h, double sx, double sy) {
  const auto kernel = [](double sd) {
    const int radius = static_cast<int>(std::ceil(3 * sd));
    std::vector<double> weights(2 * static_cast<size_t>(radius) + 1);
    for (int k = -radius; k <= radius; ++k)
      weights[static_cast<size_t>(k + radius)] = std::exp(-0.5 * k * k / (sd * sd));
    return weights;
  };
  const std::vector<double> across = kernel(sx), down = kernel(sy);
  const int rx = static_cast<int>(across.size() / 2), ry = static_cast<int>(down.size() / 2);
  const size_t n = values.size();
  // Rows first: the weighed sums of the values and of the weights, then the
  // same down the columns, a row of them at a time.
  std::vector<double> sum(n, 0), weight(n, 0);
  std::vector<double> padded(static_cast<size_t>(w + 2 * rx)), present(padded.size());
  for (int y = 0; y < h; ++y) {
    const size_t row = static_cast<size_t>(y) * w;
    for (int x = 0; x < w; ++x) {
      const double v = values[row + x];
      padded[static_cast<size_t>(x + rx)] = std::isnan(v) ? 0 : v;
      present[static_cast<size_t>(x + rx)] = std::isnan(v) ? 0 : 1;
    }
    double* const out_sum = sum.data() + row;
    double* const out_weight = weight.data() + row;
    for (size_t k = 0; k < across.size(); ++k) {
      const double wk = across[k];
      const double* const v = padded.data() + k;
      const double* const p = present.data() + k;
      for (int x = 0; x < w; ++x) out_sum[x] += wk * v[x], out_weight[x] += wk * p[x];
    }
  }
  std::vector<double> out(n), row_sum(static_cast<size_t>(w)), row_weight(row_sum.size());
  for (int y = 0; y < h; ++y) {
    std::fill(row_sum.begin(), row_sum.end(), 0);
    std::fill(row_weight.begin(), row_weight.end(), 0);
    for (int k = std::max(-ry, -y); k <= std::min(ry, h - 1 - y); ++k) {
      const double wk = down[static_cast<size_t>(k + ry)];
      const double* const s = sum.data() + static_cast<size_t>(y + k) * w;
      const double* const p = weight.data() + static_cast<size_t>(y + k) * w;
      for (int x = 0; x < w; ++x) row_sum[x] += wk * s[x], row_weight[x] += wk * p[x];
    }
    const size_t row = static_cast<size_t>(y) * w;
    for (int x = 0; x < w; ++x) {
      out[row + x] = std::isnan(values[row + x]) ? values[row + x] : row_sum[x] / row_weight[x];
    }
  }
  return out;
}

// Pearson's correlation over the samples that are heights in both.
double Correlation(const std::vector<double>& a, const std::vector<double>& b) {
  double ma = 0, mb = 0;
  size_t n = 0;
  for (size_t i = 0; i < a.size(); ++i)
    if (!std::isnan(a[i] + b[i])) ma += a[i], mb += b[i], ++n;
  if (n == 0) return std::numeric_limits<double>::quiet_NaN();
  ma /= static_cast<double>(n);
  mb /= static_cast<double>(n);
  double saa = 0, sbb = 0, sab = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::isnan(a[i] + b[i])) continue;
    saa += (a[i] - ma) * (a[i] - ma);
    sbb += (b[i] - mb) * (b[i] - mb);
    sab += (a[i] - ma) * (b[i] - mb);
  }
  return sab / std::sqrt(saa * sbb);
}

std::vector<double> Doubles(const std::vector<float>& values) { return {values.begin(), values.end()}; }

double SdOfHeights(const std::vector<double>& values) {
  std::vector<double> heights;
  heights.reserve(values.size());
  for (const double v : values) {
    if (!std::isnan(v)) heights.push_back(v);
  }
  return Sd(heights);
}

struct Thermal {
  double max_angle = 0;
  size_t pairs = 0, steeper = 0;
};

Thermal MeasureThermal(const Grid& grid, double talus) {
  const int w = grid.width, h = grid.height;
  const double tangent = std::tan(talus * M_PI / 180);
  const double limit_x = tangent * grid.dx + grid.step, limit_y = tangent * grid.dy + grid.step;
  double steepest = 0;  // rise over run
  Thermal m;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const size_t c = static_cast<size_t>(y) * w + x;
      if (Hole(grid.z[c])) continue;
      if (x + 1 < w && !Hole(grid.z[c + 1])) {
        const double rise = std::abs(static_cast<double>(grid.z[c + 1]) - grid.z[c]);
        steepest = std::max(steepest, rise / grid.dx);
        ++m.pairs;
        m.steeper += rise > limit_x;
      }
      if (y + 1 < h && !Hole(grid.z[c + w])) {
        const double rise = std::abs(static_cast<double>(grid.z[c + w]) - grid.z[c]);
        steepest = std::max(steepest, rise / grid.dy);
        ++m.pairs;
        m.steeper += rise > limit_y;
      }
    }
  }
  m.max_angle = std::atan(steepest) * 180 / M_PI;
  return m;
}

void Bounds(const Grid& grid, double& low, double& high) {
  low = std::numeric_limits<double>::infinity();
  high = -low;
  for (const float z : grid.z) {
    if (Hole(z)) continue;
    low = std::min(low, static_cast<double>(z));
    high = std::max(high, static_cast<double>(z));
  }
}

double Share(size_t part, size_t whole) {
  return whole == 0 ? std::numeric_limits<double>::quiet_NaN() : static_cast<double>(part) / static_cast<double>(whole);
}

bool ReadGrid(const char* name, const ReadHints& hints, bool cell_given, const MapUnits& cell, Grid& grid) {
  MapFormat format;
  Map map;
  if (!FormatFromName(name, format)) {
    std::fprintf(stderr, "terrain_measure: %s is not a map's name\n", name);
    return false;
  }
  if (const ReadEnd end = ReadMap(name, format, hints, map); end != ReadEnd::kRead) {
    std::fprintf(stderr, "terrain_measure: %s: %s\n", name, std::string(ReadEndMessage(end)).c_str());
    return false;
  }
  if (cell_given) map.units.cell_size = cell.cell_size, map.units.cell_height = cell.cell_height;
  grid.width = map.width;
  grid.height = map.height;
  grid.dx = map.units.cell_size;
  grid.dy = RowSpacing(map.units);
  grid.step = map.depth == Depth::k32f ? 0 : SampleStep(map.units, map.depth);
  grid.z.resize(static_cast<size_t>(map.width) * static_cast<size_t>(map.height));
  for (size_t i = 0; i < grid.z.size(); ++i) grid.z[i] = static_cast<float>(MetresAt(map, i));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  static const option kOptions[] = {
      {"cell-size", required_argument, nullptr, 'c'}, {"height-range", required_argument, nullptr, 'r'},
      {"before", required_argument, nullptr, 'b'},    {"talus", required_argument, nullptr, 't'},
      {"slope", required_argument, nullptr, 's'},     {nullptr, 0, nullptr, 0}};
  const char* usage =
      "usage: terrain_measure [--cell-size W[xH]] [--height-range LO..HI] [--before MAP] [--talus DEG] "
      "[--slope filled|raw] MAP\n";
  ReadHints hints;
  MapUnits cell;
  bool cell_given = false, on_filled = true;
  const char* before = nullptr;
  double talus = 35;
  for (int option; (option = getopt_long(argc, argv, "", kOptions, nullptr)) != -1;) {
    const std::string_view value = optarg == nullptr ? "" : optarg;
    bool good = true;
    switch (option) {
      case 'c':
        cell_given = true;
        if (value.find('x') != std::string_view::npos) {
          good =
              ParseRealPair(value, "x", cell.cell_size, cell.cell_height) && cell.cell_size > 0 && cell.cell_height > 0;
        } else {
          good = ParseCellSize(value, cell.cell_size);
        }
        hints.units.cell_size = cell.cell_size;
        hints.units.cell_height = cell.cell_height;
        break;
      case 'r':
        good = ParseHeightRange(value, hints.units.low, hints.units.high);
        break;
      case 'b':
        before = optarg;
        break;
      case 't':
        good = ParseReal(value, talus) && talus > 0 && talus < 90;
        break;
      case 's':
        good = value == "filled" || value == "raw";
        on_filled = value == "filled";
        break;
      default:
        good = false;
    }
    if (!good) {
      std::fputs(usage, stderr);
      return 1;
    }
  }
  if (optind + 1 != argc) {
    std::fputs(usage, stderr);
    return 1;
  }
  Grid grid;
  if (!ReadGrid(argv[optind], hints, cell_given, cell, grid)) return 1;
  size_t holes = 0;
  for (const float z : grid.z) holes += Hole(z);
  std::printf("map width %d height %d cell_x %.6g cell_y %.6g samples %zu holes %zu\n", grid.width, grid.height,
              grid.dx, grid.dy, grid.z.size() - holes, holes);

  const Drainage drainage = Drain(grid);
  const Fit fit = Concavity(grid, drainage, on_filled);
  std::printf("concavity theta %.4f r2 %.4f bins %zu channels %zu slope %s\n", fit.theta, fit.r2, fit.bins,
              fit.channels, on_filled ? "filled" : "raw");
  const Depressions dep = MeasureDepressions(grid, drainage);
  std::printf("depressions share %.6f largest %.6f fill %.6g in %.4f through %.4f channels %zu\n",
              Share(dep.filled, dep.samples), Share(dep.largest, dep.samples),
              dep.samples == 0 ? 0 : dep.fill / static_cast<double>(dep.samples), Share(dep.in, dep.channels),
              Share(dep.through, dep.channels), dep.channels);
  const Local local = MeasureLocal(grid);
  std::printf("pits share %.6f interior %zu\n", Share(local.pits, local.interior), local.interior);
  std::printf("laplacian sd %.6g\n", local.laplacian_sd);

  Grid old;
  if (before != nullptr) {
    if (!ReadGrid(before, hints, cell_given, cell, old)) return 1;
    if (old.width != grid.width || old.height != grid.height) {
      std::fprintf(stderr, "terrain_measure: %s is not of the map's size\n", before);
      return 1;
    }
    std::vector<double> change(grid.z.size());
    for (size_t i = 0; i < change.size(); ++i) change[i] = static_cast<double>(grid.z[i]) - old.z[i];
    std::printf("change sd %.6g", SdOfHeights(change));
    for (const int scale : {40, 160, 640}) {
      std::printf(" blur%d %.6g", scale,
                  SdOfHeights(GaussianBlur(change, grid.width, grid.height, scale / grid.dx, scale / grid.dy)));
    }
    std::printf("\n");
    const double sx = 640 / grid.dx, sy = 640 / grid.dy;
    double low, high, old_low, old_high;
    Bounds(grid, low, high);
    Bounds(old, old_low, old_high);
    std::printf("likeness r640 %.4f range %.4f\n",
                Correlation(GaussianBlur(Doubles(grid.z), grid.width, grid.height, sx, sy),
                            GaussianBlur(Doubles(old.z), grid.width, grid.height, sx, sy)),
                (high - low) / (old_high - old_low));
  }
  const Thermal thermal = MeasureThermal(grid, talus);
  std::printf("thermal max_angle %.4f talus %.6g steeper %.6f pairs %zu\n", thermal.max_angle, talus,
              Share(thermal.steeper, thermal.pairs), thermal.pairs);
  double low, high;
  Bounds(grid, low, high);
  std::printf("bounds min %.6g max %.6g", low, high);
  if (before != nullptr) {
    double old_low, old_high;
    Bounds(old, old_low, old_high);
    std::printf(" before_min %.6g before_max %.6g within %s", old_low, old_high,
                low >= old_low && high <= old_high ? "yes" : "no");
  }
  std::printf("\n");
  return 0;
}
