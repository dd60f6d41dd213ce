#include "erosion/hillslope.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cmath>

#include "kit/break_request.h"

namespace {

constexpr int kBandRows = 64;
constexpr size_t kBandColumns = 32;

int32_t Rounded(double value) {
  const double whole = std::floor(value);
  return static_cast<int32_t>(value - whole >= 0.5 ? whole + 1 : whole);
}

// One line of count samples, stride apart from first, solved implicitly
// with share = D dt / spacing^2: a sample that is free takes share of the
// difference to each neighbour on the line that is no hole, at the new
// heights (Thomas' algorithm: the system is diagonally dominant). upper and
// solved are scratch of count; returns the change of the free samples' sum.
int64_t SolveLine(int32_t* heights, const uint8_t* fixed, size_t first, size_t stride, int count, double share,
                  double* upper, double* solved) {
  // Forward: each row i as h_i + upper_i h_{i+1} = solved_i after elimination.
  double previous_upper = 0, previous_solved = 0;
  for (int k = 0; k < count; ++k) {
    const size_t i = first + static_cast<size_t>(k) * stride;
    if (fixed[i] != 0) {
      upper[k] = 0;
      solved[k] = heights[i];
      previous_upper = 0;
      previous_solved = solved[k];
      continue;
    }
    const bool before = k > 0 && fixed[i - stride] != 2, after = k + 1 < count && fixed[i + stride] != 2;
    const double lower = before ? -share : 0, up = after ? -share : 0;
    const double diagonal = 1 + (before ? share : 0) + (after ? share : 0) - lower * previous_upper;
    upper[k] = up / diagonal;
    solved[k] = (heights[i] - lower * previous_solved) / diagonal;
    previous_upper = upper[k];
    previous_solved = solved[k];
  }
  int64_t change = 0;
  double next = 0;
  for (int k = count; k-- > 0;) {
    const size_t i = first + static_cast<size_t>(k) * stride;
    if (fixed[i] != 0) {
      next = heights[i];
      continue;
    }
    next = solved[k] - upper[k] * next;
    const int32_t now = Rounded(next);
    change += now - heights[i];
    heights[i] = now;
  }
  return change;
}

// The columns from first_column to first_column + lanes solved as
// SolveLine solves each, a row of them at a time so that memory is read
// in order; upper and solved are scratch of height x lanes, previous of
// 2 x lanes.
int64_t SolveColumns(int32_t* heights, const uint8_t* fixed, int width, int height, int first_column, int lanes,
                     double share, double* upper, double* solved, double* previous) {
  const size_t w = static_cast<size_t>(width);
  double* const previous_upper = previous;
  double* const previous_solved = previous + lanes;
  for (int j = 0; j < lanes; ++j) previous_upper[j] = previous_solved[j] = 0;
  for (int k = 0; k < height; ++k) {
    const size_t row = static_cast<size_t>(k) * w + static_cast<size_t>(first_column);
    double* const u = upper + static_cast<size_t>(k) * static_cast<size_t>(lanes);
    double* const v = solved + static_cast<size_t>(k) * static_cast<size_t>(lanes);
    for (int j = 0; j < lanes; ++j) {
      const size_t i = row + static_cast<size_t>(j);
      if (fixed[i] != 0) {
        u[j] = 0;
        v[j] = heights[i];
        previous_upper[j] = 0;
        previous_solved[j] = v[j];
        continue;
      }
      const bool before = k > 0 && fixed[i - w] != 2, after = k + 1 < height && fixed[i + w] != 2;
      const double lower = before ? -share : 0, up = after ? -share : 0;
      const double diagonal = 1 + (before ? share : 0) + (after ? share : 0) - lower * previous_upper[j];
      u[j] = up / diagonal;
      v[j] = (heights[i] - lower * previous_solved[j]) / diagonal;
      previous_upper[j] = u[j];
      previous_solved[j] = v[j];
    }
  }
  int64_t change = 0;
  double* const next = previous;
  for (int j = 0; j < lanes; ++j) next[j] = 0;
  for (int k = height; k-- > 0;) {
    const size_t row = static_cast<size_t>(k) * w + static_cast<size_t>(first_column);
    const double* const u = upper + static_cast<size_t>(k) * static_cast<size_t>(lanes);
    const double* const v = solved + static_cast<size_t>(k) * static_cast<size_t>(lanes);
    for (int j = 0; j < lanes; ++j) {
      const size_t i = row + static_cast<size_t>(j);
      if (fixed[i] != 0) {
        next[j] = heights[i];
        continue;
      }
      next[j] = v[j] - u[j] * next[j];
      const int32_t now = Rounded(next[j]);
      change += now - heights[i];
      heights[i] = now;
    }
  }
  return change;
}

}  // namespace

WorkEnd DiffuseHillslopes(std::vector<int32_t>& heights, int width, int height, const std::vector<uint8_t>& fixed,
                          CellSpacing cell, double square_metres, int threads, int64_t& gained) {
  assert(width > 0 && height > 0 && threads >= 1);
  assert(heights.size() == static_cast<size_t>(width) * static_cast<size_t>(height) && fixed.size() == heights.size());
  assert(square_metres >= 0 && cell.east_west > 0 && cell.north_south > 0);
  if (square_metres <= 0) return WorkEnd::kDone;
  const double share_ew = square_metres / (cell.east_west * cell.east_west);
  const double share_ns = square_metres / (cell.north_south * cell.north_south);
  const size_t w = static_cast<size_t>(width);
  const size_t longest = static_cast<size_t>(std::max(width, height));
  const size_t per_worker = 2 * longest * kBandColumns + 2 * kBandColumns;
  std::vector<double> scratch(per_worker * static_cast<size_t>(threads));
  auto idle = [] { return !BreakRequest; };
  // Half the rows, the columns, the other half of the rows (Strang): a
  // direction solved last leaves its streaks across the channels.
  for (const int pass : {0, 1, 2}) {
    const bool rows = pass != 1;
    const double part = rows ? 0.5 : 1;
    const int lines = rows ? height : width;
    const int band = rows ? kBandRows : static_cast<int>(kBandColumns);
    const size_t pieces = static_cast<size_t>((lines + band - 1) / band);
    std::vector<int64_t> changes(pieces);
    auto make = [&](int worker, size_t, size_t piece) {
      double* const upper = scratch.data() + per_worker * static_cast<size_t>(worker);
      double* const solved = upper + longest * kBandColumns;
      const int first = static_cast<int>(piece) * band, last = std::min(lines, first + band);
      int64_t change = 0;
      if (rows) {
        for (int line = first; line < last; ++line)
          change += SolveLine(heights.data(), fixed.data(), static_cast<size_t>(line) * w, 1, width, share_ew * part,
                              upper, solved);
      } else {
        change = SolveColumns(heights.data(), fixed.data(), width, height, first, last - first, share_ns, upper,
                              solved, solved + longest * kBandColumns);
      }
      changes[piece] = change;
    };
    auto take = [&](size_t, size_t piece) {
      gained += changes[piece];
      return true;
    };
    const WorkEnd end = RunInOrder(threads, 4, pieces, make, take, idle, std::chrono::milliseconds(100));
    if (end != WorkEnd::kDone) return end;
  }
  return WorkEnd::kDone;
}
