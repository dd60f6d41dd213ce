// The triangulation of maps made from any bytes: the first ones choose the
// size, the depth, the block size and the bound; the rest are the samples.
// Every network must hold the bound at every sample and tile the map.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "exporter/tin.h"
#include "exporter/tin_check.h"

namespace {

uint8_t Take(const uint8_t*& data, size_t& size) {
  if (size == 0) return 0;
  --size;
  return *data++;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Map map;
  map.width = Take(data, size) % 40 + 2;
  map.height = Take(data, size) % 40 + 2;
  const uint8_t kind = Take(data, size);
  map.depth = kind % 3 == 0 ? Depth::k8 : kind % 3 == 1 ? Depth::k16 : Depth::k32f;
  const int block_cells = Take(data, size) % 20 + 1;
  const double max_error = Take(data, size) / 8.0;
  const int threads = Take(data, size) % 5 + 1;
  map.units.low = 0;
  map.units.high = 100;
  const size_t samples = static_cast<size_t>(map.width) * static_cast<size_t>(map.height);
  map.samples.resize(samples * SampleBytes(map.depth));
  for (size_t i = 0; i < samples; ++i) {
    if (map.depth == Depth::k32f) {
      const float v = static_cast<float>(static_cast<int8_t>(Take(data, size))) / 4;
      std::memcpy(&map.samples[4 * i], &v, 4);
    } else {
      for (size_t b = 0; b < SampleBytes(map.depth); ++b) map.samples[i * SampleBytes(map.depth) + b] = Take(data, size);
    }
  }
  const Tin tin = TriangulateMapInBlocks(map, max_error, threads, block_cells);
  const MeshCheck check = CheckMesh(map, CornersOf(map, tin.vertices, tin.triangles));
  if (check.max_error > max_error + 1e-6 || check.uncovered != 0 || !check.tiles) std::abort();
  return 0;
}
