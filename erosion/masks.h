// The masks that engines texture terrain by, from the heights before and
// after the erosion, each sample 0..kMaskTop by a fixed rule, so that a
// tile's mask is the same part of the whole map's mask:
//
//   flow        the drainage area, log2 of the samples that drain through
//               the sample (itself included) over log2 of the map's samples
//   deposition  what the erosion laid down, log2(1 + 4 metres) / 10: a
//               quarter metre 0.1, a metre 0.23, 16 m 0.6, full at 255.75 m
//   wear        what it took away, on the same scale
//   slope       the gradient's angle, 0 to 90 degrees
//   curvature   the Laplacian, 1/2 for none, less where the ground is
//               concave (valleys), more where convex (ridges), full at
//               1/16 per metre
//   wetness     the topographic wetness index ln(a / tan b), a the specific
//               catchment area (the drainage times the cell's side), tan b
//               the gradient (at least 1/1000), 0 to 32
//
// The gradient and the Laplacian are central differences, one-sided (the
// gradient) or none (the Laplacian) where a neighbour is off the map or a
// hole; a hole's mask is 0.
#ifndef KOLM_EROSION_MASKS_H_
#define KOLM_EROSION_MASKS_H_

#include <cstdint>
#include <string_view>
#include <vector>

#include "erosion/droplets.h"
#include "kit/ordered_work.h"

enum class Mask : uint8_t { kFlow, kDeposition, kWear, kSlope, kCurvature, kWetness };

constexpr Mask kMasks[] = {Mask::kFlow, Mask::kDeposition, Mask::kWear, Mask::kSlope, Mask::kCurvature, Mask::kWetness};

constexpr uint32_t kMaskTop = 65535;

// The mask's name, as its file is called: "flow".
std::string_view MaskName(Mask mask);

// Whether the mask needs the drainage.
bool NeedsDrainage(Mask mask);

// A map's heights before and after its erosion, fixed units (kFixedHole a
// hole), rows of width samples, and the drainage of the heights after: the
// samples that drain through each (empty until a mask needs it).
struct MaskInput {
  const int32_t* before;
  const int32_t* after;
  int width, height;
  CellSpacing cell;
  const uint32_t* drainage;
};

// The mask of the whole map, its rows made on up to threads threads; the
// same samples on any.
WorkEnd MakeMask(Mask mask, const MaskInput& input, int threads, std::vector<uint16_t>& samples);

// The drainage of the heights after (a flow graph routed through their
// depressions), for the masks that need it.
WorkEnd MaskDrainage(const MaskInput& input, int threads, std::vector<uint32_t>& drainage);

#endif  // KOLM_EROSION_MASKS_H_
