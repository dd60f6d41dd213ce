// The error scan of one triangle of the triangulation: every sample inside
// it or on its edges (within a window) against the plane of its corners,
// in exact integer products for 8- and 16-bit samples.
#ifndef KOLM_EXPORTER_TIN_SCAN_H_
#define KOLM_EXPORTER_TIN_SCAN_H_

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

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

// For an anticlockwise triangle abc (corners' sample values za, zb, zc) of
// a map width samples wide, the sample of the window in it or on its edges
// whose value lies farthest from the plane; error -1 when it covers none.
template <typename Sample>
ScanResult ScanTriangle(const uint8_t* samples, int width, TinPoint a, TinPoint b, TinPoint c, double za,
                        double zb, double zc, const ScanWindow& window) {
  // Corners relative to a; w_a, w_b, w_c are the barycentric weights times
  // twice the area: w = A x + B y + C, all >= 0 in the triangle.
  const int64_t bx = b.x - a.x, by = b.y - a.y, cx = c.x - a.x, cy = c.y - a.y;
  const int64_t two_area = bx * cy - by * cx;
  const int64_t edge_a[3] = {by - cy, cx - bx, bx * cy - by * cx};
  const int64_t edge_b[3] = {cy, -cx, 0};
  const int64_t edge_c[3] = {-by, bx, 0};
  const int64_t* edges[3] = {edge_a, edge_b, edge_c};
  const double alpha = static_cast<double>(edge_a[0]) * za + static_cast<double>(edge_b[0]) * zb +
                       static_cast<double>(edge_c[0]) * zc;
  const double beta = static_cast<double>(edge_a[1]) * za + static_cast<double>(edge_b[1]) * zb +
                      static_cast<double>(edge_c[1]) * zc;
  const double gamma = static_cast<double>(edge_a[2]) * za;
  const double scale = static_cast<double>(two_area);
  const int64_t y_low = std::max<int64_t>(std::min({int64_t{0}, by, cy}), int64_t{window.y0} - a.y);
  const int64_t y_high = std::min<int64_t>(std::max({int64_t{0}, by, cy}), int64_t{window.y1} - a.y);
  ScanResult result;
  double best = -1;
  for (int64_t y = y_low; y <= y_high; ++y) {
    int64_t lo = int64_t{window.x0} - a.x, hi = int64_t{window.x1} - a.x;
    for (const int64_t* e : edges) {
      const int64_t rest = e[1] * y + e[2];  // e[0] x + rest >= 0
      if (e[0] > 0) {
        lo = std::max(lo, -FloorDiv(rest, e[0]));
      } else if (e[0] < 0) {
        hi = std::min(hi, FloorDiv(rest, -e[0]));
      } else if (rest < 0) {
        hi = lo - 1;
      }
    }
    if (lo > hi) continue;
    const size_t row = static_cast<size_t>(-(y + a.y));
    size_t i = row * static_cast<size_t>(width) + static_cast<size_t>(lo + a.x);
    double plane = alpha * static_cast<double>(lo) + beta * static_cast<double>(y) + gamma;
    const double row_best = best;
    int64_t best_x = lo;
    for (int64_t x = lo; x <= hi; ++x, ++i, plane += alpha) {
      const double error = std::fabs(plane - scale * HeightAt<Sample>(samples, i));
      if (error > best) {
        best = error;
        best_x = x;
      }
    }
    if (best > row_best) result.at = {static_cast<int32_t>(best_x + a.x), static_cast<int32_t>(y + a.y)};
  }
  result.error = best;
  return result;
}

#endif  // KOLM_EXPORTER_TIN_SCAN_H_
