// The error scan of one triangle of the triangulation: every sample inside
// it or on its edges (within a window) against the plane of its corners,
// in exact integer products for 8- and 16-bit samples; and the search of
// a map with holes for a hole in a triangle, or for a sample that is none
// in a triangle with one as a corner.
#ifndef KOLM_EXPORTER_TIN_SCAN_H_
#define KOLM_EXPORTER_TIN_SCAN_H_

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "exporter/tin_heights.h"

// A sample's place: x its column, y its row counted northward (minus the
// row), so that anticlockwise is the usual positive orientation.
struct TinPoint {
  int32_t x, y;
};

// Twice the signed area of the triangle abc: positive when anticlockwise.
inline int64_t Orient(TinPoint a, TinPoint b, TinPoint c) {
  return (int64_t{b.x} - a.x) * (int64_t{c.y} - a.y) - (int64_t{b.y} - a.y) * (int64_t{c.x} - a.x);
}

// The samples a scan looks at: x0 <= x <= x1, y0 <= y <= y1.
struct ScanWindow {
  int32_t x0, y0, x1, y1;
};

// The sample of the largest error and that error as |plane - sample| times
// twice the area, in sample values.
struct ScanResult {
  double error = -1;
  TinPoint at{0, 0};
};

inline int64_t FloorDiv(int64_t n, int64_t d) { return n >= 0 ? n / d : -((-n + d - 1) / d); }

// The edge functions of an anticlockwise triangle abc, relative to a: the
// barycentric weights times twice the area, w = A x + B y + C, all >= 0 in
// the triangle.
struct TriangleEdges {
  int64_t a[3], b[3], c[3];
};

inline TriangleEdges EdgesOf(TinPoint a, TinPoint b, TinPoint c) {
  const int64_t bx = b.x - a.x, by = b.y - a.y, cx = c.x - a.x, cy = c.y - a.y;
  return {{by - cy, cx - bx, bx * cy - by * cx}, {cy, -cx, 0}, {-by, bx, 0}};
}

// Calls row(y, lo, hi), relative to a, for each row of the window in which
// the triangle covers the samples lo to hi, from the south; a row that
// returns false ends the walk.
template <typename Row>
inline void ForEachCoveredRow(TinPoint a, TinPoint b, TinPoint c, const TriangleEdges& edges,
                              const ScanWindow& window, Row&& row) {
  const int64_t by = b.y - a.y, cy = c.y - a.y;
  const int64_t* const functions[3] = {edges.a, edges.b, edges.c};
  const int64_t y_low = std::max<int64_t>(std::min({int64_t{0}, by, cy}), int64_t{window.y0} - a.y);
  const int64_t y_high = std::min<int64_t>(std::max({int64_t{0}, by, cy}), int64_t{window.y1} - a.y);
  for (int64_t y = y_low; y <= y_high; ++y) {
    int64_t lo = int64_t{window.x0} - a.x, hi = int64_t{window.x1} - a.x;
    for (const int64_t* e : functions) {
      const int64_t rest = e[1] * y + e[2];  // e[0] x + rest >= 0
      if (e[0] > 0) {
        lo = std::max(lo, -FloorDiv(rest, e[0]));
      } else if (e[0] < 0) {
        hi = std::min(hi, FloorDiv(rest, -e[0]));
      } else if (rest < 0) {
        hi = lo - 1;
      }
    }
    if (lo <= hi && !row(y, lo, hi)) return;
  }
}

// For an anticlockwise triangle abc (corners' sample values za, zb, zc) of
// a map width samples wide, the sample of the window in it or on its edges
// whose value lies farthest from the plane; error -1 when it covers none.
// With kHoles, the first hole it covers instead, at an infinite error.
template <typename Sample, bool kHoles = false>
ScanResult ScanTriangle(const uint8_t* samples, int width, TinPoint a, TinPoint b, TinPoint c, double za,
                        double zb, double zc, const ScanWindow& window, const HoleTest& hole = {}) {
  const TriangleEdges edges = EdgesOf(a, b, c);
  const double alpha = static_cast<double>(edges.a[0]) * za + static_cast<double>(edges.b[0]) * zb +
                       static_cast<double>(edges.c[0]) * zc;
  const double beta = static_cast<double>(edges.a[1]) * za + static_cast<double>(edges.b[1]) * zb +
                      static_cast<double>(edges.c[1]) * zc;
  const double gamma = static_cast<double>(edges.a[2]) * za;
  const double scale = static_cast<double>(edges.a[2]);
  ScanResult result;
  double best = -1;
  ForEachCoveredRow(a, b, c, edges, window, [&](int64_t y, int64_t lo, int64_t hi) {
    const size_t row = static_cast<size_t>(-(y + a.y));
    size_t i = row * static_cast<size_t>(width) + static_cast<size_t>(lo + a.x);
    double plane = alpha * static_cast<double>(lo) + beta * static_cast<double>(y) + gamma;
    const double row_best = best;
    int64_t best_x = lo;
    for (int64_t x = lo; x <= hi; ++x, ++i, plane += alpha) {
      const double value = HeightAt<Sample>(samples, i);
      if constexpr (kHoles) {
        if (hole(value)) {
          best = std::numeric_limits<double>::infinity();
          result.at = {static_cast<int32_t>(x + a.x), static_cast<int32_t>(y + a.y)};
          return false;
        }
      }
      const double error = std::fabs(plane - scale * value);
      if (error > best) {
        best = error;
        best_x = x;
      }
    }
    if (best > row_best) result.at = {static_cast<int32_t>(best_x + a.x), static_cast<int32_t>(y + a.y)};
    return true;
  });
  result.error = best;
  return result;
}

// For a triangle abc of which a corner is a hole: the first sample of the
// window it covers, other than its corners, that is no hole, or with
// any_sample any such sample at all; error -1 when there is none, else
// infinite.
template <typename Sample>
ScanResult FindInHoleTriangle(const uint8_t* samples, int width, TinPoint a, TinPoint b, TinPoint c,
                              const ScanWindow& window, const HoleTest& hole, bool any_sample) {
  const TriangleEdges edges = EdgesOf(a, b, c);
  ScanResult result;
  ForEachCoveredRow(a, b, c, edges, window, [&](int64_t y, int64_t lo, int64_t hi) {
    const int32_t row_y = static_cast<int32_t>(y + a.y);
    const size_t row = static_cast<size_t>(-row_y);
    for (int64_t x = lo; x <= hi; ++x) {
      const TinPoint p{static_cast<int32_t>(x + a.x), row_y};
      if ((p.x == a.x && p.y == a.y) || (p.x == b.x && p.y == b.y) || (p.x == c.x && p.y == c.y)) continue;
      if (any_sample || !hole(HeightAt<Sample>(samples, row * static_cast<size_t>(width) + static_cast<size_t>(p.x)))) {
        result.error = std::numeric_limits<double>::infinity();
        result.at = p;
        return false;
      }
    }
    return true;
  });
  return result;
}

#endif  // KOLM_EXPORTER_TIN_SCAN_H_
