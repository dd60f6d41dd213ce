// The depths of a map's samples: 8 bits, 16 bits, or a 32-bit float.
#ifndef KOLM_MAPS_DEPTH_H_
#define KOLM_MAPS_DEPTH_H_

#include <cstdint>

enum class Depth : uint8_t { k8, k16, k32f };

// The top sample value of 8 and 16 bits; of 32f, 65535, the scale on which
// its noise is made.
constexpr uint32_t DepthTop(Depth depth) { return depth == Depth::k8 ? 255 : 65535; }

#endif  // KOLM_MAPS_DEPTH_H_
