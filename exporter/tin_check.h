// An independent check of a mesh of a map, for the tests, the fuzzer and
// the benchmark: each triangle rasterised over the samples, its plane
// compared with every sample it covers, and the triangles checked to tile
// the map's rectangle exactly once seen from above.
#ifndef KOLM_EXPORTER_TIN_CHECK_H_
#define KOLM_EXPORTER_TIN_CHECK_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "maps/map_reader.h"

// A corner of a triangle: a sample's column and row (row 0 the north
// edge) and the surface's height there in metres.
struct CheckCorner {
  int column, row;
  double metres;
};

struct MeshCheck {
  double max_error = 0;       // the largest |surface - MetresAt| over the covered samples
  size_t worst = 0;           // the sample where it is
  size_t uncovered = 0;       // samples under no triangle
  size_t not_anticlockwise = 0;  // triangles not anticlockwise (x east, y north) or of no area
  size_t outside = 0;         // corners outside the map
  size_t hole_corners = 0;    // corners that are holes
  size_t holes_covered = 0;   // holes under a triangle
  std::vector<uint8_t> covered;  // per sample: whether a triangle holds it
  // The shape of the triangles seen from above, in cells and degrees.
  double longest_edge = 0;
  double smallest_angle = 180;
  size_t under_10_degrees = 0;  // triangles whose smallest angle is
  // Whether the triangles tile the rectangle exactly once: each edge run
  // once each way, or once along the rectangle's border, and the areas add
  // up to the rectangle's.
  bool tiles = false;
};

// corners: three a triangle. Holes (MetresAt NaN) count in no error.
MeshCheck CheckMesh(const Map& map, const std::vector<CheckCorner>& corners);

// The corners of a network's triangles (vertices as sample indices), with
// the map's heights at them.
std::vector<CheckCorner> CornersOf(const Map& map, const std::vector<uint32_t>& vertices,
                                   const std::vector<uint32_t>& triangles);

#endif  // KOLM_EXPORTER_TIN_CHECK_H_
