/*
 * Measures a triangulated map against its samples. CornersOf turns vertex and triangle indices
 * into corners with heights, which CheckMesh takes three at a time. One pass over the triangles
 * gathers directed edges, signed areas, angles, errors and a mark per covered sample. Coverage and
 * tiling are judged only after it, since they need the share of every triangle.
 */
#include "exporter/tin_check.h"

#include <algorithm>
#include <cmath>
#include <utility>

MeshCheck CheckMesh(const Map& map, const std::vector<CheckCorner>& corners) {
  MeshCheck check;
  const int64_t width = map.width, height = map.height;
  std::vector<uint8_t>& covered = check.covered;
  covered.assign(static_cast<size_t>(width * height), 0);
  std::vector<std::pair<int64_t, int64_t>> edges;
  edges.reserve(corners.size());
  int64_t area = 0;
  for (size_t t = 0; t + 2 < corners.size(); t += 3) {
    const CheckCorner* c = &corners[t];
    bool inside = true;
    for (int k = 0; k < 3; ++k) {
      if (c[k].column < 0 || c[k].column >= width || c[k].row < 0 || c[k].row >= height) inside = false;
    }
    // A corner off the map would index past the samples, so the whole triangle is dropped, its
    // edges and area included.
    if (!inside) {
      ++check.outside;
      continue;
    }
    for (int k = 0; k < 3; ++k)
      if (std::isnan(MetresAt(map, static_cast<size_t>(c[k].row * width + c[k].column)))) ++check.hole_corners;
    // x east, y north.
    int64_t x[3], y[3];
    for (int k = 0; k < 3; ++k) {
      x[k] = c[k].column;
      y[k] = height - 1 - c[k].row;
      edges.push_back({c[k].row * width + c[k].column, c[(k + 1) % 3].row * width + c[(k + 1) % 3].column});
    }
    // Twice the signed area, a whole number: corners (0,0), (2,0), (0,1) give 2, and -2 in the
    // opposite order.
    const int64_t doubled = (x[1] - x[0]) * (y[2] - y[0]) - (y[1] - y[0]) * (x[2] - x[0]);
    area += doubled;
    if (doubled <= 0) {
      ++check.not_anticlockwise;
      continue;
    }
    double smallest = 180;
    for (int k = 0; k < 3; ++k) {
      const int k1 = (k + 1) % 3, k2 = (k + 2) % 3;
      const double ux = static_cast<double>(x[k1] - x[k]), uy = static_cast<double>(y[k1] - y[k]);
      const double vx = static_cast<double>(x[k2] - x[k]), vy = static_cast<double>(y[k2] - y[k]);
      check.longest_edge = std::max(check.longest_edge, std::hypot(ux, uy));
      smallest = std::min(smallest, std::atan2(std::fabs(ux * vy - uy * vx), ux * vx + uy * vy) * 180 / M_PI);
    }
    check.smallest_angle = std::min(check.smallest_angle, smallest);
    if (smallest < 10) ++check.under_10_degrees;
    const int64_t x_low = std::min({x[0], x[1], x[2]}), x_high = std::max({x[0], x[1], x[2]});
    const int64_t y_low = std::min({y[0], y[1], y[2]}), y_high = std::max({y[0], y[1], y[2]});
    for (int64_t py = y_low; py <= y_high; ++py) {
      for (int64_t px = x_low; px <= x_high; ++px) {
        int64_t w[3];
        for (int k = 0; k < 3; ++k) {
          const int k1 = (k + 1) % 3, k2 = (k + 2) % 3;
          // Twice the area of the point with the edge opposite corner k. The three add up to
          // doubled, which makes them the weights of the corners' heights.
          w[k] = (x[k2] - x[k1]) * (py - y[k1]) - (y[k2] - y[k1]) * (px - x[k1]);
        }
        // Zero means on an edge, so a sample on a shared edge is measured in both triangles.
        if (w[0] < 0 || w[1] < 0 || w[2] < 0) continue;
        const double surface =
            (static_cast<double>(w[0]) * c[0].metres + static_cast<double>(w[1]) * c[1].metres +
             static_cast<double>(w[2]) * c[2].metres) /
            static_cast<double>(doubled);
        const size_t i = static_cast<size_t>((height - 1 - py) * width + px);
        covered[i] = 1;
        const double error = std::fabs(surface - MetresAt(map, i));
        // A hole's error is NaN, which fails this comparison and so leaves max_error alone.
        if (error > check.max_error) {
          check.max_error = error;
          check.worst = i;
        }
      }
    }
  }
  check.uncovered = static_cast<size_t>(std::count(covered.begin(), covered.end(), 0));
  for (size_t i = 0; i < covered.size(); ++i)
    if (covered[i] != 0 && std::isnan(MetresAt(map, i))) ++check.holes_covered;

  std::sort(edges.begin(), edges.end());
  // In doubled areas: the triangles of a 3 by 3 map must add up to 8.
  bool tiles = check.outside == 0 && check.not_anticlockwise == 0 && area == 2 * (width - 1) * (height - 1);
  for (size_t e = 0; tiles && e < edges.size(); ++e) {
    // Sorting has put equal edges side by side; one run twice the same way has two triangles on
    // the same side.
    if (e > 0 && edges[e] == edges[e - 1]) tiles = false;
    const auto [a, b] = edges[e];
    // The neighbour across an edge runs it backwards, from b to a.
    if (std::binary_search(edges.begin(), edges.end(), std::pair{b, a})) continue;
    const int64_t ca = a % width, ra = a / width, cb = b % width, rb = b / width;
    // An edge with no neighbour must have both ends on the same border line.
    const bool on_border = (ca == cb && (ca == 0 || ca == width - 1)) || (ra == rb && (ra == 0 || ra == height - 1));
    if (!on_border) tiles = false;
  }
  check.tiles = tiles;
  return check;
}

std::vector<CheckCorner> CornersOf(const Map& map, const std::vector<uint32_t>& vertices,
                                   const std::vector<uint32_t>& triangles) {
  std::vector<CheckCorner> corners;
  corners.reserve(triangles.size());
  const uint32_t width = static_cast<uint32_t>(map.width);
  for (const uint32_t v : triangles) {
    // In a map 5 wide, sample 7 is column 2 of row 1.
    const uint32_t sample = vertices[v];
    corners.push_back({static_cast<int>(sample % width), static_cast<int>(sample / width), MetresAt(map, sample)});
  }
  return corners;
}
