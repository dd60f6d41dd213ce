/*
 * Reads a map through its format's codec, whole or narrowed to a smaller width by averaging.
 * Narrowing runs in three steps: StartNarrowing sets up a sum and a count per narrow cell, AddRow
 * adds one source row at a time, and FinishNarrowing turns the sums into samples. A codec can thus
 * narrow while it reads, without holding the whole map; for codecs that do not, the map is read
 * whole and passed through the same steps. Holes are left out of the means, and a cell of nothing
 * but holes becomes a hole.
 */
#include "maps/map_reader.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>

#include "kit/plane.h"
#include "maps/map_codec.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Integer samples are summed exactly, a narrow column's span at a time.
template <typename Sample, typename Sum>
void AddSamples(const Narrowing& narrowing, const Sample* row, double* sums, uint32_t* counts) {
  constexpr bool kFloat = std::is_floating_point_v<Sample>;
  // Float rows are always tested, as a NaN may occur in any of them; integer rows only when the
  // map has holes, which leaves the plain loop free of branches.
  const bool skip = kFloat || narrowing.holes;
  const Sample nodata = kFloat ? Sample{} : static_cast<Sample>(narrowing.nodata);
  for (size_t n = 0; n < static_cast<size_t>(narrowing.narrow_width); ++n) {
    const uint32_t start = narrowing.column_start[n], end = narrowing.column_start[n + 1];
    Sum sum = 0;
    uint32_t count = end - start;
    if (!skip) {
      for (uint32_t x = start; x < end; ++x) sum += row[x];
    } else {
      count = 0;
      for (uint32_t x = start; x < end; ++x) {
        const Sample value = row[x];
        // A value that differs from itself is a NaN, so the first test can only hold for floats.
        if (value != value || (!kFloat && value == nodata)) continue;
        sum += value;
        ++count;
      }
    }
    sums[n] += static_cast<double>(sum);
    counts[n] += count;
  }
}

// The mean of a whole-number cell, which is never the nodata of its holes.
double WholeMean(const Narrowing& narrowing, double mean) {
  double rounded = std::round(mean);
  // A mean that rounds onto the nodata moves to the neighbour on its own side: with nodata 5, a
  // mean of 4.8 gives 4 and a mean of exactly 5 gives 6. The step cannot leave the depth's range:
  // with nodata 0 the samples summed are at least 1, so their mean never rounds to 0, and the same
  // holds at the top.
  if (narrowing.holes && rounded == narrowing.nodata) rounded += mean < rounded ? -1 : 1;
  return rounded;
}

}  // namespace

// The sides are widened before they are multiplied, as the largest map has more samples than an
// int can count. The samples start at zero and the units are left alone.
void AllocateMap(Map& map, int width, int height, Depth depth) {
  map.width = width;
  map.height = height;
  map.depth = depth;
  map.samples.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * SampleBytes(depth), 0);
}

ReadEnd TakeHoles(Map& map) {
  MapUnits& units = map.units;
  if (map.depth != Depth::k32f) {
    const double top = DepthTop(map.depth);
    // A nodata that no integer sample can equal, such as -9999, 0.5 or a NaN, marks no holes, so
    // the flag is dropped.
    if (units.has_nodata && !(units.nodata >= 0 && units.nodata <= top && units.nodata == std::floor(units.nodata)))
      units.has_nodata = false;
    return ReadEnd::kRead;
  }
  float* const samples = reinterpret_cast<float*>(map.samples.data());
  const size_t count = map.samples.size() / sizeof(float);
  const bool declared = units.has_nodata && !std::isnan(units.nodata);
  // The nodata is rounded to float like the samples, or a value such as 0.1 would never match.
  const float nodata = static_cast<float>(units.nodata);
  bool holes = false;
  for (size_t i = 0; i < count; ++i) {
    float& sample = samples[i];
    // Replacing the nodata comes before the test for infinity, so a file may use an infinity as
    // its nodata; any other infinite sample ends the read.
    if (declared && sample == nodata) sample = std::numeric_limits<float>::quiet_NaN();
    if (sample != sample) holes = true;
    else if (std::isinf(sample)) return ReadEnd::kInfinite;
  }
  // NaNs in a file that declares no nodata are holes too, and the units must say so for later
  // steps.
  if (holes && !units.has_nodata) {
    units.has_nodata = true;
    units.nodata = kNaN;
  }
  return ReadEnd::kRead;
}

Narrowing StartNarrowing(int width, int height, int narrow_width, const MapUnits& units) {
  Narrowing narrowing;
  narrowing.holes = units.has_nodata;
  narrowing.nodata = units.nodata;
  narrowing.width = width;
  narrowing.height = height;
  // The width is never enlarged, and the height follows in proportion: 1000 x 500 narrowed to 300
  // gives 150 rows. Neither side exceeds the source's, so each narrow cell covers at least one
  // sample.
  narrowing.narrow_width = std::clamp(narrow_width, 1, width);
  narrowing.narrow_height =
      std::max(1, static_cast<int>(std::lround(static_cast<double>(height) * narrowing.narrow_width / width)));
  const size_t cells = static_cast<size_t>(narrowing.narrow_width) * static_cast<size_t>(narrowing.narrow_height);
  narrowing.sums.assign(cells, 0);
  narrowing.counts.assign(cells, 0);
  // Column x counts in narrow column x * narrow_width / width.
  narrowing.column_start.assign(static_cast<size_t>(narrowing.narrow_width) + 1, static_cast<uint32_t>(width));
  // Going from right to left leaves each entry at the smallest x of its narrow column, and the
  // extra last entry stays at width as the end. For 5 columns narrowed to 2 the starts are 0, 3,
  // 5: columns 0 to 2 and 3 to 4.
  for (int x = width - 1; x >= 0; --x)
    narrowing.column_start[static_cast<size_t>(static_cast<int64_t>(x) * narrowing.narrow_width / width)] =
        static_cast<uint32_t>(x);
  return narrowing;
}

// Adds source row y to the narrow row it falls in. The order of rows does not matter, but each
// must be added exactly once. The product is taken in 64 bits, as two large sides overflow an int.
void AddRow(Narrowing& narrowing, int y, const uint8_t* row, Depth depth) {
  const int narrow_y = static_cast<int>(static_cast<int64_t>(y) * narrowing.narrow_height / narrowing.height);
  double* const sums = narrowing.sums.data() + static_cast<size_t>(narrow_y) * narrowing.narrow_width;
  uint32_t* const counts = narrowing.counts.data() + static_cast<size_t>(narrow_y) * narrowing.narrow_width;
  switch (depth) {
    case Depth::k8:
      return AddSamples<uint8_t, uint64_t>(narrowing, row, sums, counts);
    case Depth::k16:
      return AddSamples<uint16_t, uint64_t>(narrowing, reinterpret_cast<const uint16_t*>(row), sums, counts);
    case Depth::k32f:
      return AddSamples<float, double>(narrowing, reinterpret_cast<const float*>(row), sums, counts);
  }
}

void FinishNarrowing(const Narrowing& narrowing, Depth depth, Map& map) {
  // The copy keeps the old units, so that RowSpacing below works from the cell size before it is
  // scaled. The cells grow as the samples get fewer, which keeps the map's extent: 3 m cells
  // become 10 m when 1000 columns turn into 300.
  const MapUnits units = map.units;
  AllocateMap(map, narrowing.narrow_width, narrowing.narrow_height, depth);
  map.units = units;
  map.units.cell_size *= static_cast<double>(narrowing.width) / narrowing.narrow_width;
  map.units.cell_height = RowSpacing(units) * narrowing.height / narrowing.narrow_height;
  const double hole = depth == Depth::k32f ? kNaN : narrowing.nodata;
  for (size_t i = 0; i < narrowing.sums.size(); ++i) {
    double mean = narrowing.counts[i] != 0 ? narrowing.sums[i] / narrowing.counts[i] : hole;
    if (depth == Depth::k32f) {
      // Holes are not summed: a NaN here is an infinity less another.
      if (narrowing.counts[i] != 0 && mean != mean) mean = std::numeric_limits<double>::infinity();
      reinterpret_cast<float*>(map.samples.data())[i] = static_cast<float>(mean);
    } else {
      // Only real means go through WholeMean; a cell without samples must keep the exact nodata,
      // which WholeMean would move off it.
      if (narrowing.counts[i] != 0) mean = WholeMean(narrowing, mean);
      if (depth == Depth::k8) map.samples[i] = static_cast<uint8_t>(mean);
      else reinterpret_cast<uint16_t*>(map.samples.data())[i] = static_cast<uint16_t>(mean);
    }
  }
}

std::string_view ReadEndMessage(ReadEnd end) {
  switch (end) {
    case ReadEnd::kCannotOpen:
      return "Error opening input file!";
    case ReadEnd::kNeedsSize:
      return "[infile] needs --size!";
    case ReadEnd::kInfinite:
      return "[infile] holds an infinite height!";
    case ReadEnd::kOutOfMemory:
      return "Not enough memory!";
    case ReadEnd::kInDegrees:
      return "[infile] is in degrees: reproject it to metres first (gdalwarp -t_srs EPSG:<UTM zone>)!";
    case ReadEnd::kRotated:
      return "[infile] is rotated: turn it north up first (gdalwarp without -t_srs)!";
    // Damage has no message of its own and gets the general one below. kRead is no failure and is
    // listed only to complete the switch.
    case ReadEnd::kRead:
    case ReadEnd::kDamaged:
      break;
  }
  return "Error reading input file!";
}

// Reads the whole map. The hinted units are in place before the codec runs, so it starts from
// them. When memory runs out the map is emptied; after other failures it holds whatever the codec
// left there.
ReadEnd ReadMap(const std::string& name, MapFormat format, const ReadHints& hints, Map& map) {
  assert(format.codec != nullptr);
  map = Map{};
  map.units = hints.units;
  try {
    return format.codec->read(name, hints, map);
  } catch (const std::bad_alloc&) {
    map = Map{};
    return ReadEnd::kOutOfMemory;
  }
}

// Holds the whole map and the narrow one at once. On a failed read map is left as it was; running
// out of memory while narrowing is not caught here but in ReadMapNarrowed.
ReadEnd ReadWholeNarrowed(const std::string& name, MapFormat format, const ReadHints& hints, int width, Map& map) {
  Map whole;
  const ReadEnd end = ReadMap(name, format, hints, whole);
  if (end != ReadEnd::kRead) return end;
  map = NarrowMap(whole, width);
  return ReadEnd::kRead;
}

ReadEnd ReadMapNarrowed(const std::string& name, MapFormat format, const ReadHints& hints, int width, Map& map) {
  assert(format.codec != nullptr && width >= 1);
  map = Map{};
  map.units = hints.units;
  try {
    if (format.codec->read_narrowed != nullptr) return format.codec->read_narrowed(name, hints, width, map);
    return ReadWholeNarrowed(name, format, hints, width, map);
  } catch (const std::bad_alloc&) {
    map = Map{};
    return ReadEnd::kOutOfMemory;
  }
}

bool ReadsWindows(MapFormat format) { return format.codec->windows; }

// The sides are taken in 64 bits, so a size can be tested before it is cast to int.
bool ReadableSides(int64_t width, int64_t height) { return width <= kMaxMapSide && height <= kMaxMapSide; }

// Copies kMapBytes bytes, so the caller must supply at least that many.
Map FamilyMap(const uint8_t* bytes, const MapUnits& units) {
  Map map;
  AllocateMap(map, kMapWidth, kMapHeight, Depth::k8);
  std::memcpy(map.samples.data(), bytes, kMapBytes);
  map.units = units;
  return map;
}

double MetresAt(const Map& map, size_t i) {
  return MetresOfValue(map.units, map.depth, SampleValue(map.samples.data(), map.depth, i));
}

bool HoldsHoles(const Map& map) {
  // A float map is searched even without a declared nodata, because a NaN in it is a hole all the
  // same.
  if (!map.units.has_nodata && map.depth != Depth::k32f) return false;
  const size_t count = map.samples.size() / SampleBytes(map.depth);
  for (size_t i = 0; i < count; ++i)
    if (IsHole(map.units, map.depth, SampleValue(map.samples.data(), map.depth, i))) return true;
  return false;
}

Map NarrowMap(const Map& whole, int width) {
  Narrowing narrowing = StartNarrowing(whole.width, whole.height, width, whole.units);
  const size_t row_bytes = static_cast<size_t>(whole.width) * SampleBytes(whole.depth);
  for (int y = 0; y < whole.height; ++y)
    AddRow(narrowing, y, whole.samples.data() + row_bytes * static_cast<size_t>(y), whole.depth);
  Map map;
  // FinishNarrowing scales the units it finds in the map, so they must be there before it is
  // called.
  map.units = whole.units;
  FinishNarrowing(narrowing, whole.depth, map);
  return map;
}
