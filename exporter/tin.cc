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
  // Rounded up, so 1025 cells in blocks of 512 make 3 blocks with borders 0, 341, 683, 1025. The
  // product below needs 64 bits when many small blocks cross a wide map.
  const int blocks = (cells + block_cells - 1) / block_cells;
  std::vector<int> borders(static_cast<size_t>(blocks) + 1);
  for (int k = 0; k <= blocks; ++k)
    borders[static_cast<size_t>(k)] = static_cast<int>(int64_t{k} * cells / blocks);
  return borders;
}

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

// The blocks of a map and how each is refined.
struct BlockPlan {
  const Map& map;
  double max_error, side_error;
  std::vector<int> columns, rows;
  size_t across, blocks;
  bool holes;
};

BlockPlan PlanBlocks(const Map& map, double max_error, int block_cells) {
  assert(map.width >= 2 && map.height >= 2 && max_error >= 0);
  assert(block_cells >= 1 && block_cells <= 4096);
  assert(size_t(map.width) * size_t(map.height) <= size_t{1} << 32);
  // The sides keep within half the bound: the triangles along a side then
  // have room to spare beside it, and the refinement seldom needs a sample
  // right next to a long side, which would make a sliver.
  BlockPlan plan{map, max_error, max_error / 2, BlockBorders(map.width - 1, block_cells),
                 BlockBorders(map.height - 1, block_cells), 0, 0, HoldsHoles(map)};
  plan.across = plan.columns.size() - 1;
  plan.blocks = plan.across * (plan.rows.size() - 1);
  return plan;
}

// The triangles of one block, as samples, into made.
void MakeBlock(const BlockPlan& plan, size_t block, RefineRect& rect, RefineWork& work, std::vector<uint32_t>& made) {
  const Map& map = plan.map;
  const size_t width = static_cast<size_t>(map.width);
  const size_t bx = block % plan.across, by = block / plan.across;
  rect.column0 = plan.columns[bx];
  rect.column1 = plan.columns[bx + 1];
  rect.row0 = plan.rows[by];
  rect.row1 = plan.rows[by + 1];
  const size_t north = static_cast<size_t>(rect.row0) * width, south = static_cast<size_t>(rect.row1) * width;
  const size_t west = static_cast<size_t>(rect.column0), east = static_cast<size_t>(rect.column1);
  const bool holes = plan.holes;
  const double side_error = plan.side_error;
  ChooseSide(map, north + west, 1, rect.column0, rect.column1, side_error, holes && rect.row0 > 0, rect.north);
  ChooseSide(map, south + west, 1, rect.column0, rect.column1, side_error, holes && rect.row1 < map.height - 1,
             rect.south);
  ChooseSide(map, north + west, width, rect.row0, rect.row1, side_error, holes && rect.column0 > 0, rect.west);
  ChooseSide(map, north + east, width, rect.row0, rect.row1, side_error, holes && rect.column1 < map.width - 1,
             rect.east);
  made.clear();
  RefineRectangle(map, rect, plan.max_error, holes, work, made);
}

void TakeBlock(const std::vector<uint32_t>& made, std::vector<uint64_t>& used, Tin& tin) {
  for (const uint32_t sample : made) used[sample >> 6] |= uint64_t{1} << (sample & 63);
  tin.triangles.insert(tin.triangles.end(), made.begin(), made.end());
}

// The vertices of the samples used, and the triangles' corners as their
// indices: a vertex's index is the number of vertices before its sample.
void NumberVertices(const std::vector<uint64_t>& used, std::vector<uint32_t>& before, Tin& tin) {
  before.resize(used.size());
  uint32_t count = 0;
  for (size_t word = 0; word < used.size(); ++word) {
    before[word] = count;
    count += static_cast<uint32_t>(std::popcount(used[word]));
  }
  tin.vertices.clear();
  tin.vertices.reserve(count);
  for (size_t word = 0; word < used.size(); ++word)
    for (uint64_t bits = used[word]; bits != 0; bits &= bits - 1)
      tin.vertices.push_back(static_cast<uint32_t>(word * 64 + static_cast<size_t>(std::countr_zero(bits))));
  for (uint32_t& corner : tin.triangles) {
    const size_t word = corner >> 6;
    corner = before[word] + static_cast<uint32_t>(std::popcount(used[word] & ((uint64_t{1} << (corner & 63)) - 1)));
  }
}

struct BlockWorker {
  RefineWork work;
  RefineRect rect;
};

}  // namespace

Tin TriangulateMapInBlocks(const Map& map, double max_error, int threads, int block_cells) {
  assert(threads >= 1);
  const BlockPlan plan = PlanBlocks(map, max_error, block_cells);
  const size_t samples = static_cast<size_t>(map.width) * static_cast<size_t>(map.height);
  threads = static_cast<int>(std::min<size_t>(static_cast<size_t>(threads), plan.blocks));

  std::vector<BlockWorker> workers(static_cast<size_t>(threads));
  constexpr size_t kSlotsPerWorker = 2;
  std::vector<std::vector<uint32_t>> made(kSlotsPerWorker * static_cast<size_t>(threads) + 1);
  std::vector<uint64_t> used((samples + 63) / 64, 0);
  Tin tin;

  auto make = [&](int worker, size_t slot, size_t block) {
    BlockWorker& w = workers[static_cast<size_t>(worker)];
    MakeBlock(plan, block, w.rect, w.work, made[slot]);
  };
  auto take = [&](size_t slot, size_t) {
    TakeBlock(made[slot], used, tin);
    return true;
  };
  const WorkEnd end = RunInOrder(threads, kSlotsPerWorker, plan.blocks, make, take, [] { return true; },
                                 std::chrono::milliseconds(100));
  if (end == WorkEnd::kOutOfMemory) throw std::bad_alloc();
  workers.clear();
  made.clear();
  std::vector<uint32_t> before;
  NumberVertices(used, before, tin);
  return tin;
}

void TriangulateMapInBlocks(const Map& map, double max_error, int block_cells, TinWork& work, Tin& tin) {
  const BlockPlan plan = PlanBlocks(map, max_error, block_cells);
  const size_t samples = static_cast<size_t>(map.width) * static_cast<size_t>(map.height);
  work.used.assign((samples + 63) / 64, 0);
  tin.triangles.clear();
  for (size_t block = 0; block < plan.blocks; ++block) {
    MakeBlock(plan, block, work.rect, work.refine, work.made);
    TakeBlock(work.made, work.used, tin);
  }
  NumberVertices(work.used, work.before, tin);
}

Tin TriangulateMap(const Map& map, double max_error, int threads) {
  return TriangulateMapInBlocks(map, max_error, threads, kTinBlockCells);
}
