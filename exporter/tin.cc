#include "exporter/tin.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <chrono>
#include <new>

#include "exporter/tin_profile.h"
#include "exporter/tin_refine.h"
#include "kit/ordered_work.h"

namespace {

// The block borders along cells cells: as even as whole cells allow, no
// block wider than block_cells.
std::vector<int> BlockBorders(int cells, int block_cells) {
  const int blocks = (cells + block_cells - 1) / block_cells;
  std::vector<int> borders(static_cast<size_t>(blocks) + 1);
  for (int k = 0; k <= blocks; ++k)
    borders[static_cast<size_t>(k)] = static_cast<int>(int64_t{k} * cells / blocks);
  return borders;
}

struct BlockWorker {
  RefineWork work;
  RefineRect rect;
};

// A side inside the map of a map with holes takes every sample: a hole
// beside a long edge of its would leave the samples along it in no triangle.
void ChooseSide(const Map& map, size_t first, size_t stride, int from, int to, double max_error, bool every,
                std::vector<int>& positions) {
  if (every) {
    positions.resize(static_cast<size_t>(to - from + 1));
    for (int k = from; k <= to; ++k) positions[static_cast<size_t>(k - from)] = k;
    return;
  }
  ChooseLineVertices(map, first, stride, to - from + 1, max_error, positions);
  for (int& position : positions) position += from;
}

}  // namespace

Tin TriangulateMapInBlocks(const Map& map, double max_error, int threads, int block_cells) {
  assert(map.width >= 2 && map.height >= 2 && max_error >= 0 && threads >= 1);
  assert(block_cells >= 1 && block_cells <= 4096);
  // The sides keep within half the bound: the triangles along a side then
  // have room to spare beside it, and the refinement seldom needs a sample
  // right next to a long side, which would make a sliver.
  const double side_error = max_error / 2;
  const size_t width = static_cast<size_t>(map.width), samples = width * static_cast<size_t>(map.height);
  assert(samples <= size_t{1} << 32);
  const std::vector<int> columns = BlockBorders(map.width - 1, block_cells);
  const std::vector<int> rows = BlockBorders(map.height - 1, block_cells);
  const size_t across = columns.size() - 1, blocks = across * (rows.size() - 1);
  threads = static_cast<int>(std::min<size_t>(static_cast<size_t>(threads), blocks));

  std::vector<BlockWorker> workers(static_cast<size_t>(threads));
  constexpr size_t kSlotsPerWorker = 2;
  std::vector<std::vector<uint32_t>> made(kSlotsPerWorker * static_cast<size_t>(threads) + 1);
  std::vector<uint64_t> used((samples + 63) / 64, 0);
  const bool holes = HoldsHoles(map);
  Tin tin;

  auto make = [&](int worker, size_t slot, size_t block) {
    RefineRect& rect = workers[static_cast<size_t>(worker)].rect;
    const size_t bx = block % across, by = block / across;
    rect.column0 = columns[bx];
    rect.column1 = columns[bx + 1];
    rect.row0 = rows[by];
    rect.row1 = rows[by + 1];
    const size_t north = static_cast<size_t>(rect.row0) * width, south = static_cast<size_t>(rect.row1) * width;
    const size_t west = static_cast<size_t>(rect.column0), east = static_cast<size_t>(rect.column1);
    ChooseSide(map, north + west, 1, rect.column0, rect.column1, side_error, holes && rect.row0 > 0, rect.north);
    ChooseSide(map, south + west, 1, rect.column0, rect.column1, side_error, holes && rect.row1 < map.height - 1,
               rect.south);
    ChooseSide(map, north + west, width, rect.row0, rect.row1, side_error, holes && rect.column0 > 0, rect.west);
    ChooseSide(map, north + east, width, rect.row0, rect.row1, side_error, holes && rect.column1 < map.width - 1,
               rect.east);
    made[slot].clear();
    RefineRectangle(map, rect, max_error, holes, workers[static_cast<size_t>(worker)].work, made[slot]);
  };
  auto take = [&](size_t slot, size_t) {
    for (const uint32_t sample : made[slot]) used[sample >> 6] |= uint64_t{1} << (sample & 63);
    tin.triangles.insert(tin.triangles.end(), made[slot].begin(), made[slot].end());
    return true;
  };
  const WorkEnd end = RunInOrder(threads, kSlotsPerWorker, blocks, make, take, [] { return true; },
                                 std::chrono::milliseconds(100));
  if (end == WorkEnd::kOutOfMemory) throw std::bad_alloc();
  workers.clear();
  made.clear();

  // A vertex's index is the number of vertices before its sample.
  std::vector<uint32_t> before(used.size());
  uint32_t count = 0;
  for (size_t word = 0; word < used.size(); ++word) {
    before[word] = count;
    count += static_cast<uint32_t>(std::popcount(used[word]));
  }
  tin.vertices.reserve(count);
  for (size_t word = 0; word < used.size(); ++word)
    for (uint64_t bits = used[word]; bits != 0; bits &= bits - 1)
      tin.vertices.push_back(static_cast<uint32_t>(word * 64 + static_cast<size_t>(std::countr_zero(bits))));
  for (uint32_t& corner : tin.triangles) {
    const size_t word = corner >> 6;
    corner = before[word] + static_cast<uint32_t>(std::popcount(used[word] & ((uint64_t{1} << (corner & 63)) - 1)));
  }
  return tin;
}

Tin TriangulateMap(const Map& map, double max_error, int threads) {
  return TriangulateMapInBlocks(map, max_error, threads, kTinBlockCells);
}
