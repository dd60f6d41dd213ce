/*
 * Picks the vertices of a line greedily: from the last one chosen, Choose lengthens the chord a
 * sample at a time while ChordHolds accepts it. The result depends on the line's samples, the
 * bound and the direction walked.
 */
#include "exporter/tin_profile.h"

#include <cassert>
#include <cmath>

#include "exporter/tin_heights.h"

namespace {

// Whether the chord from sample i to sample j keeps every sample between
// within limit sample values; in products of integers, exact for 8 and 16 bits.
template <typename Sample>
bool ChordHolds(const uint8_t* samples, size_t first, size_t stride, int i, int j, double limit) {
  const double zi = HeightAt<Sample>(samples, first + stride * static_cast<size_t>(i));
  const double zj = HeightAt<Sample>(samples, first + stride * static_cast<size_t>(j));
  // Both sides are multiplied by j - i to avoid a division: heights 0, 3, 4 give |0 + 4 - 6| = 2
  // against limit * 2, so a limit of 1 holds.
  const double bound = limit * (j - i);
  for (int k = i + 1; k < j; ++k) {
    const double zk = HeightAt<Sample>(samples, first + stride * static_cast<size_t>(k));
    if (std::fabs((j - k) * zi + (k - i) * zj - (j - i) * zk) > bound) return false;
  }
  return true;
}

template <typename Sample>
void Choose(const Map& map, size_t first, size_t stride, int count, double max_error, std::vector<int>& chosen) {
  const double limit = max_error / MetresPerValue(map);
  const uint8_t* samples = map.samples.data();
  // A float map can hold NaN without declaring nodata.
  const bool holes = map.units.has_nodata || map.depth == Depth::k32f;
  const HoleTest hole = HoleTestOf(map);
  auto is_hole = [&](int k) { return hole(HeightAt<Sample>(samples, first + stride * static_cast<size_t>(k))); };
  chosen.clear();
  chosen.push_back(0);
  int at = 0;
  while (at < count - 1) {
    // The last sample of at's run.
    int run_end = count - 1;
    bool in_hole = false;
    if (holes) {
      in_hole = is_hole(at);
      run_end = at;
      while (run_end + 1 < count && is_hole(run_end + 1) == in_hole) ++run_end;
      // A run of one sample, or the end of a run: the next sample starts another run and becomes a
      // vertex itself.
      if (run_end == at) {
        chosen.push_back(++at);
        continue;
      }
    }
    // Holes have no heights to keep to, so their run is crossed at once. Otherwise the next sample
    // is always within reach, which keeps the loop moving.
    int reach = in_hole ? run_end : at + 1;
    while (reach < run_end && ChordHolds<Sample>(samples, first, stride, at, reach + 1, limit)) ++reach;
    chosen.push_back(reach);
    at = reach;
  }
}

}  // namespace

void ChooseLineVertices(const Map& map, size_t first, size_t stride, int count, double max_error,
                        std::vector<int>& chosen) {
  assert(count >= 2 && max_error >= 0);
  WithSampleType(map.depth, [&](auto sample) {
    Choose<decltype(sample)>(map, first, stride, count, max_error, chosen);
  });
}
