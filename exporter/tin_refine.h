// Greedy refinement of one rectangle of a map: a Delaunay triangulation of
// the rectangle's border vertices, into which the sample of the largest
// vertical error is inserted, again and again, until every sample is
// within the bound.
#ifndef KOLM_EXPORTER_TIN_REFINE_H_
#define KOLM_EXPORTER_TIN_REFINE_H_

#include <cstdint>
#include <vector>

#include "exporter/tin_scan.h"
#include "maps/map_reader.h"

// The rectangle of samples from (column0, row0) to (column1, row1), both
// corners in, and the vertices of its four sides: the columns of the north
// and south sides' and the rows of the west and east sides', rising, each
// side with both corners.
struct RefineRect {
  int column0, row0, column1, row1;
  std::vector<int> north, south, west, east;
};

// A candidate of the queue: a triangle as it was when its error was found.
struct QueuedTriangle {
  double error;  // in sample values
  int32_t triangle;
  uint32_t version;
};

// The working memory of a refinement, kept from one rectangle to the next
// so that the insertions allocate nothing once it has grown.
struct RefineWork {
  std::vector<TinPoint> points;
  std::vector<int32_t> corners;  // three vertices a triangle, anticlockwise
  std::vector<int32_t> twins;    // the opposite half-edge of each, -1 on the border
  std::vector<int32_t> border_edge;  // per vertex: the border half-edge leaving it
  std::vector<uint32_t> versions;    // per triangle: rewrites so far
  std::vector<uint32_t> stamps;      // per triangle: the insertion that last queued its scan
  std::vector<TinPoint> candidates;  // per triangle: its sample of the largest error
  std::vector<QueuedTriangle> queue;
  std::vector<int32_t> flips, touched;
};

// The triangles of the rectangle, anticlockwise seen from above (x east,
// y north), as sample indices row * width + column, in the order of the
// refinement's triangles; the rectangle's border is taken as it is given
// (its samples between the vertices are not looked at), every other sample
// ends within max_error metres of the surface, the circles of the Delaunay
// test taken in about the metres of the map's cells. With holes (the map
// holds some), no triangle has a hole as a corner or holds one, and every
// sample off the border that is neither a hole nor a vertex lies in a
// triangle. Appended to triangles.
void RefineRectangle(const Map& map, const RefineRect& rect, double max_error, bool holes, RefineWork& work,
                     std::vector<uint32_t>& triangles);

#endif  // KOLM_EXPORTER_TIN_REFINE_H_
