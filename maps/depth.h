// The depths of a map's samples: 8 bits, 16 bits, or a 32-bit float.
#ifndef KOLM_MAPS_DEPTH_H_
#define KOLM_MAPS_DEPTH_H_

#include <cstdint>

enum class Depth : uint8_t { k8, k16, k32f };

#endif  // KOLM_MAPS_DEPTH_H_
