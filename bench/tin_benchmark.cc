// The triangulation alone as a whole process, for bench/compare.sh: a map
// read with a cell size and a height range, TriangulateMap on some threads,
// the network written as binary STL (x east, y north, z up, in metres).
// Usage: tin_benchmark MAP OUT.stl MAX_ERROR THREADS CELL LOW HIGH [BLOCK]
// BLOCK: the block size of TriangulateMapInBlocks (kTinBlockCells). Prints the triangles and the seconds of each step.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "exporter/tin.h"
#include "maps/map_file.h"
#include "maps/map_reader.h"

namespace {

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Builds 50-byte records in memory and passes them to the file 16384 at a time, 819200 bytes.
// False means the file did not open, a write fell short or the close failed.
bool WriteStl(const char* name, const Map& map, const Tin& tin) {
  FILE* file = std::fopen(name, "wb");
  if (file == nullptr) return false;
  // Many readers take a leading "solid" for text STL, so this text must not begin with it; the
  // rest of the 80 bytes is zero.
  char header[80] = "kolm tin_benchmark";
  const uint32_t count = static_cast<uint32_t>(tin.triangles.size() / 3);
  bool ok = std::fwrite(header, 1, 80, file) == 80 && std::fwrite(&count, 4, 1, file) == 1;
  std::vector<char> buffer;
  buffer.reserve(50 * 16384);
  const uint32_t width = static_cast<uint32_t>(map.width);
  const double cell = map.units.cell_size;
  for (size_t t = 0; ok && t < tin.triangles.size(); t += 3) {
    float corners[3][3];
    for (int k = 0; k < 3; ++k) {
      const uint32_t sample = tin.vertices[tin.triangles[t + static_cast<size_t>(k)]];
      corners[k][0] = static_cast<float>((sample % width) * cell);
      // Row 0 lies furthest north, so rows are flipped to make y grow northwards. With width 100
      // and height 50, sample 205 is column 5 of row 2 and gets y = 47 cells.
      corners[k][1] = static_cast<float>((map.height - 1 - static_cast<int>(sample / width)) * cell);
      corners[k][2] = static_cast<float>(MetresAt(map, sample));
    }
    float u[3], v[3], n[3];
    for (int k = 0; k < 3; ++k) {
      u[k] = corners[1][k] - corners[0][k];
      v[k] = corners[2][k] - corners[0][k];
    }
    // The cross product of two edges from the first corner: corners that run anticlockwise seen
    // from above give a normal pointing up.
    n[0] = u[1] * v[2] - u[2] * v[1];
    n[1] = u[2] * v[0] - u[0] * v[2];
    n[2] = u[0] * v[1] - u[1] * v[0];
    const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // A triangle without area gets a zero normal instead of a division by zero.
    for (float& value : n) value = length > 0 ? value / length : 0;
    const size_t at = buffer.size();
    buffer.resize(at + 50);
    std::memcpy(&buffer[at], n, 12);
    std::memcpy(&buffer[at + 12], corners, 36);
    std::memset(&buffer[at + 48], 0, 2);
    // Records add 50 bytes each, so the size meets the limit exactly and the reserved memory never
    // has to grow.
    if (buffer.size() >= 50 * 16384) {
      ok = std::fwrite(buffer.data(), 1, buffer.size(), file) == buffer.size();
      buffer.clear();
    }
  }
  ok = ok && std::fwrite(buffer.data(), 1, buffer.size(), file) == buffer.size();
  // The close comes first in the expression so that it happens after a failed write too; it can
  // itself fail when it flushes the last bytes.
  return std::fclose(file) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 8 && argc != 9) {
    std::fprintf(stderr, "usage: tin_benchmark MAP OUT.stl MAX_ERROR THREADS CELL LOW HIGH [BLOCK]\n");
    return 2;
  }
  MapFormat format;
  if (!FormatFromName(argv[1], format)) return 2;
  ReadHints hints;
  hints.units.cell_size = std::atof(argv[5]);
  hints.units.low = std::atof(argv[6]);
  hints.units.high = std::atof(argv[7]);
  auto start = std::chrono::steady_clock::now();
  Map map;
  if (ReadMap(argv[1], format, hints, map) != ReadEnd::kRead) {
    std::fprintf(stderr, "Error reading input file!\n");
    return 1;
  }
  const double read = Since(start);
  start = std::chrono::steady_clock::now();
  const int block_cells = argc == 9 ? std::atoi(argv[8]) : kTinBlockCells;
  const Tin tin = TriangulateMapInBlocks(map, std::atof(argv[3]), std::atoi(argv[4]), block_cells);
  const double triangulated = Since(start);
  start = std::chrono::steady_clock::now();
  if (!WriteStl(argv[2], map, tin)) {
    std::fprintf(stderr, "Error writing output file!\n");
    return 1;
  }
  // The write time is taken here, as the arguments are evaluated, so it includes closing the file.
  std::printf("%zu triangles, %zu vertices; read %.3f s, triangulated %.3f s, written %.3f s\n",
              tin.triangles.size() / 3, tin.vertices.size(), read, triangulated, Since(start));
  return 0;
}
