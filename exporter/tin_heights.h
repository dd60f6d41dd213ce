// A map's samples read in the hot loops of the triangulation: the sample
// type is a template parameter, so that no copy of the map in another type
// is needed and no switch is taken per sample.
#ifndef KOLM_EXPORTER_TIN_HEIGHTS_H_
#define KOLM_EXPORTER_TIN_HEIGHTS_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "maps/map_reader.h"

template <typename Sample>
inline double HeightAt(const uint8_t* samples, size_t i) {
  Sample value;
  std::memcpy(&value, samples + i * sizeof(Sample), sizeof(Sample));
  return static_cast<double>(value);
}

// The metres of one step of a sample value: the vertical errors are
// worked out in sample values (exact integers for 8 and 16 bits) and
// measured in metres by this factor. A float sample holds metres.
inline double MetresPerValue(const Map& map) {
  return map.depth == Depth::k32f ? 1.0 : SampleStep(map.units, map.depth);
}

// The holes of a map as the hot loops test a sample value: a float's NaN,
// an 8- or 16-bit map's nodata.
struct HoleTest {
  bool whole_numbers = false;
  double nodata = 0;
  bool operator()(double value) const { return value != value || (whole_numbers && value == nodata); }
};

inline HoleTest HoleTestOf(const Map& map) {
  return {map.depth != Depth::k32f && map.units.has_nodata, map.units.nodata};
}

// Calls f with a value of the map's sample type: f(uint8_t{}) and so on.
template <typename F>
inline void WithSampleType(Depth depth, F&& f) {
  switch (depth) {
    case Depth::k8:
      f(uint8_t{});
      return;
    case Depth::k16:
      f(uint16_t{});
      return;
    case Depth::k32f:
      f(float{});
      return;
  }
}

#endif  // KOLM_EXPORTER_TIN_HEIGHTS_H_
