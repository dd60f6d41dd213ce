// The benchmark's own check of a mesher's output, for bench/compare.sh: a
// binary STL of a map (x east, y north, cell metres apart, z the height)
// against the map read with that cell size and height range, at every
// sample (CheckMesh).
// Usage: stl_check MAP MESH.stl CELL LOW HIGH
// Prints the triangles, the largest vertical error and whether the mesh
// tiles the map.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "exporter/tin_check.h"
#include "maps/map_file.h"
#include "maps/map_reader.h"

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: stl_check MAP MESH.stl CELL LOW HIGH\n");
    return 2;
  }
  MapFormat format;
  if (!FormatFromName(argv[1], format)) return 2;
  ReadHints hints;
  const double cell = std::atof(argv[3]);
  hints.units.cell_size = cell;
  hints.units.low = std::atof(argv[4]);
  hints.units.high = std::atof(argv[5]);
  Map map;
  if (ReadMap(argv[1], format, hints, map) != ReadEnd::kRead) {
    std::fprintf(stderr, "Error reading input file!\n");
    return 1;
  }
  FILE* file = std::fopen(argv[2], "rb");
  char header[80];
  uint32_t count = 0;
  if (file == nullptr || std::fread(header, 1, 80, file) != 80 || std::fread(&count, 4, 1, file) != 1) {
    std::fprintf(stderr, "Error reading input file!\n");
    return 1;
  }
  std::vector<CheckCorner> corners;
  corners.reserve(size_t{3} * count);
  size_t off_grid = 0;
  for (uint32_t t = 0; t < count; ++t) {
    unsigned char record[50];
    if (std::fread(record, 1, 50, file) != 50) {
      std::fprintf(stderr, "Error reading input file!\n");
      return 1;
    }
    for (int k = 0; k < 3; ++k) {
      float xyz[3];
      std::memcpy(xyz, record + 12 + 12 * k, 12);
      const double column = xyz[0] / cell, row = map.height - 1 - xyz[1] / cell;
      if (column != std::round(column) || row != std::round(row)) ++off_grid;
      corners.push_back({static_cast<int>(std::lround(column)), static_cast<int>(std::lround(row)), xyz[2]});
    }
  }
  std::fclose(file);
  const MeshCheck check = CheckMesh(map, corners);
  std::printf("%u triangles; largest vertical error %.6f m at column %zu row %zu; %zu samples uncovered; "
              "%zu not anticlockwise; %zu corners off the grid, %zu outside; tiles the map once: %s; "
              "longest edge %.1f cells, smallest angle %.2f degrees, %zu triangles under 10 degrees\n",
              count, check.max_error, check.worst % static_cast<size_t>(map.width),
              check.worst / static_cast<size_t>(map.width), check.uncovered, check.not_anticlockwise, off_grid,
              check.outside, check.tiles ? "yes" : "no", check.longest_edge, check.smallest_angle,
              check.under_10_degrees);
  return 0;
}
