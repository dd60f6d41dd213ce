// The vertices of a straight line of a map's samples (a side of a tile or
// of a block of the triangulation), chosen from that line's samples alone,
// so that two meshes that share the line choose the same vertices.
#ifndef KOLM_EXPORTER_TIN_PROFILE_H_
#define KOLM_EXPORTER_TIN_PROFILE_H_

#include <cstddef>
#include <vector>

#include "maps/map_reader.h"

// The positions 0 .. count - 1 along the line of count >= 2 samples from
// sample first, stride apart, whose polyline keeps every sample of the line
// within max_error metres: the first and the last, and between them each
// vertex as far from the one before as the bound allows, from the first
// sample on. Where holes are, the line is cut into runs of holes and runs
// of none, and the first and last sample of each run is a vertex.
// Into chosen, in order.
void ChooseLineVertices(const Map& map, size_t first, size_t stride, int count, double max_error,
                        std::vector<int>& chosen);

#endif  // KOLM_EXPORTER_TIN_PROFILE_H_
