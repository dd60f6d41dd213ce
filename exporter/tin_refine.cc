#include "exporter/tin_refine.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdlib>

#include "exporter/tin_heights.h"

namespace {

// The three half-edges of a triangle follow each other in a ring: after 5 comes 3, and before 3
// comes 5.
int32_t Next(int32_t e) { return e % 3 == 2 ? e - 2 : e + 1; }
int32_t Prev(int32_t e) { return e % 3 == 0 ? e + 2 : e - 1; }

// The weights of columns and rows by which the circles of the Delaunay
// test are taken: whole numbers up to 4 in about the ratio of the metres
// between columns and between rows, so that triangles of cells that are not
// square are as near equilateral on the ground as in the samples.
struct CircleScale {
  int64_t x = 1, y = 1;
};

CircleScale CircleScaleOf(const MapUnits& units) {
  const double ratio = std::log(units.cell_size / RowSpacing(units));
  CircleScale best;
  for (int64_t x = 1; x <= 4; ++x)
    for (int64_t y = 1; y <= 4; ++y)
      if (std::fabs(std::log(static_cast<double>(x) / static_cast<double>(y)) - ratio) <
          std::fabs(std::log(static_cast<double>(best.x) / static_cast<double>(best.y)) - ratio))
        best = {x, y};
  return best;
}

// Positive when d lies strictly inside the circle through the anticlockwise
// a, b, c, the columns and rows weighted by scale; exact for rectangles up
// to 4096 samples a side.
int64_t InCircle(TinPoint a, TinPoint b, TinPoint c, TinPoint d, CircleScale scale) {
  const int64_t adx = (a.x - d.x) * scale.x, ady = (a.y - d.y) * scale.y, bdx = (b.x - d.x) * scale.x,
                bdy = (b.y - d.y) * scale.y;
  const int64_t cdx = (c.x - d.x) * scale.x, cdy = (c.y - d.y) * scale.y;
  return (adx * adx + ady * ady) * (bdx * cdy - cdx * bdy) + (bdx * bdx + bdy * bdy) * (cdx * ady - adx * cdy) +
         (cdx * cdx + cdy * cdy) * (adx * bdy - bdx * ady);
}

// The queue pops the largest error first, of equal errors the earliest triangle.
bool QueuedBefore(const QueuedTriangle& a, const QueuedTriangle& b) {
  return a.error < b.error || (a.error == b.error && a.triangle > b.triangle);
}

template <typename Sample>
struct Refinement {
  const Map& map;
  RefineWork& w;
  ScanWindow window;
  double limit;  // max_error in sample values
  CircleScale circle;
  // Of a map with holes: none is a vertex of a triangle that stays, and
  // none lies in one; a triangle with one as a corner covers no sample but
  // its corners (but on the rectangle's border, which is given).
  bool holes;
  HoleTest hole;
  int32_t west = 0, east = 0, north = 0, south = 0;
  // Starts above the stamp 0 of a new triangle, which Touch would otherwise take as already
  // listed.
  uint32_t insertion = 1;

  int32_t AddPoint(TinPoint p) {
    w.points.push_back(p);
    w.border_edge.push_back(-1);
    return static_cast<int32_t>(w.points.size() - 1);
  }

  int32_t NewTriangle() {
    const int32_t t = static_cast<int32_t>(w.versions.size());
    w.corners.resize(w.corners.size() + 3);
    w.twins.resize(w.twins.size() + 3);
    w.versions.push_back(0);
    w.stamps.push_back(0);
    w.candidates.push_back({0, 0});
    return t;
  }

  void Touch(int32_t t) {
    if (w.stamps[static_cast<size_t>(t)] == insertion) return;
    w.stamps[static_cast<size_t>(t)] = insertion;
    w.touched.push_back(t);
  }

  // The raised version makes every queue entry for the old triangle stale, and the touch lists the
  // new one for a scan.
  void Set(int32_t t, int32_t a, int32_t b, int32_t c) {
    int32_t* corner = &w.corners[3 * static_cast<size_t>(t)];
    corner[0] = a;
    corner[1] = b;
    corner[2] = c;
    ++w.versions[static_cast<size_t>(t)];
    Touch(t);
  }

  // The corners of e must be set first: a border edge is found by its start.
  void Link(int32_t e, int32_t f) {
    w.twins[static_cast<size_t>(e)] = f;
    if (f >= 0) {
      w.twins[static_cast<size_t>(f)] = e;
    } else {
      // Flips renumber border half-edges; recording the new number here lets InsertSide find the
      // edge leaving its last vertex.
      w.border_edge[static_cast<size_t>(w.corners[static_cast<size_t>(e)])] = e;
    }
  }

  TinPoint PointOf(int32_t v) const { return w.points[static_cast<size_t>(v)]; }
  int32_t Corner(int32_t e) const { return w.corners[static_cast<size_t>(e)]; }
  int32_t Twin(int32_t e) const { return w.twins[static_cast<size_t>(e)]; }

  // Whether a triangle of the vertices has no hole as a corner.
  bool Stays(int32_t a, int32_t b, int32_t c) const {
    return !hole(HeightOf(PointOf(a))) && !hole(HeightOf(PointOf(b))) && !hole(HeightOf(PointOf(c)));
  }

  // Flips edges until the triangles around the new point are Delaunay;
  // each edge pushed lies opposite the new point. Border edges stay. Of
  // four points on a circle, where holes are, the diagonal is the one whose
  // triangles more of stay.
  void Legalize(int32_t first) {
    w.flips.push_back(first);
    while (!w.flips.empty()) {
      const int32_t e = w.flips.back();
      w.flips.pop_back();
      const int32_t f = Twin(e);
      if (f < 0) continue;
      const int32_t a = Corner(e), b = Corner(Next(e)), c = Corner(Prev(e)), d = Corner(Prev(f));
      const int64_t inside = InCircle(PointOf(a), PointOf(b), PointOf(c), PointOf(d), circle);
      if (inside < 0) continue;
      if (inside == 0 &&
          !(holes && int{Stays(c, a, d)} + int{Stays(d, b, c)} > int{Stays(a, b, c)} + int{Stays(b, a, d)}))
        continue;
      const int32_t ca = Twin(Prev(e)), bc = Twin(Next(e)), ad = Twin(Next(f)), db = Twin(Prev(f));
      const int32_t t = e / 3, u = f / 3;
      Set(t, c, a, d);
      Set(u, d, b, c);
      Link(3 * t, ca);
      Link(3 * t + 1, ad);
      Link(3 * t + 2, 3 * u + 2);
      Link(3 * u, db);
      Link(3 * u + 1, bc);
      assert(Orient(PointOf(c), PointOf(a), PointOf(d)) > 0 && Orient(PointOf(d), PointOf(b), PointOf(c)) > 0);
      w.flips.push_back(3 * t + 1);
      w.flips.push_back(3 * u);
    }
  }

  // p takes the third corner of all three triangles, so the half-edges 3 * t, 3 * t1 and 3 * t2
  // lie opposite it, as Legalize needs. A flip rewrites just the triangle at p and the one across,
  // so the edges still waiting keep their numbers.
  void InsertInside(int32_t t, int32_t p) {
    const int32_t a = Corner(3 * t), b = Corner(3 * t + 1), c = Corner(3 * t + 2);
    const int32_t ab = Twin(3 * t), bc = Twin(3 * t + 1), ca = Twin(3 * t + 2);
    const int32_t t1 = NewTriangle(), t2 = NewTriangle();
    Set(t, a, b, p);
    Set(t1, b, c, p);
    Set(t2, c, a, p);
    Link(3 * t, ab);
    Link(3 * t + 1, 3 * t1 + 2);
    Link(3 * t + 2, 3 * t2 + 1);
    Link(3 * t1, bc);
    Link(3 * t1 + 1, 3 * t2 + 2);
    Link(3 * t2, ca);
    Legalize(3 * t);
    Legalize(3 * t1);
    Legalize(3 * t2);
  }

  // p on the edge e from a to b, strictly between: its triangle, and the
  // one across unless e is on the border, are each cut in two.
  void InsertOnEdge(int32_t e, int32_t p) {
    const int32_t t = e / 3, f = Twin(e);
    const int32_t a = Corner(e), b = Corner(Next(e)), c = Corner(Prev(e));
    const int32_t bc = Twin(Next(e)), ca = Twin(Prev(e));
    int32_t d = -1, ad = -1, db = -1;
    if (f >= 0) {
      d = Corner(Prev(f));
      ad = Twin(Next(f));
      db = Twin(Prev(f));
    }
    const int32_t t1 = NewTriangle();
    Set(t, c, a, p);
    Set(t1, b, c, p);
    Link(3 * t, ca);
    Link(3 * t + 2, 3 * t1 + 1);
    Link(3 * t1, bc);
    // Both halves of a border edge are border edges again: a to p in t, p to b in t1.
    if (f < 0) {
      Link(3 * t + 1, -1);
      Link(3 * t1 + 2, -1);
      Legalize(3 * t);
      Legalize(3 * t1);
      return;
    }
    const int32_t u = f / 3, u1 = NewTriangle();
    Set(u, a, d, p);
    Set(u1, d, b, p);
    Link(3 * u, ad);
    Link(3 * u + 1, 3 * u1 + 2);
    Link(3 * u1, db);
    Link(3 * t + 1, 3 * u + 2);
    Link(3 * t1 + 2, 3 * u1 + 1);
    Legalize(3 * t);
    Legalize(3 * t1);
    Legalize(3 * u);
    Legalize(3 * u1);
  }

  double HeightOf(TinPoint q) const {
    return HeightAt<Sample>(map.samples.data(), static_cast<size_t>(-q.y) * static_cast<size_t>(map.width) +
                                                    static_cast<size_t>(q.x));
  }

  // Whether the edge from p to q runs along the rectangle's border past a
  // sample between them.
  bool LongBorderEdge(TinPoint p, TinPoint q) const {
    const bool along = (p.x == q.x && (p.x == west || p.x == east)) || (p.y == q.y && (p.y == north || p.y == south));
    return along && std::abs(p.x - q.x) + std::abs(p.y - q.y) > 1;
  }

  // Of a triangle with a hole as a corner: a sample in it to insert. A
  // sample that is no hole is one; so is any, where the triangle lies on a
  // border edge between two corners that are none, whose samples between
  // only another triangle can hold.
  ScanResult ScanHoleCorner(TinPoint a, TinPoint b, TinPoint c, double za, double zb, double zc) const {
    const bool ha = hole(za), hb = hole(zb), hc = hole(zc);
    const bool open_border = (!ha && !hb && LongBorderEdge(a, b)) || (!hb && !hc && LongBorderEdge(b, c)) ||
                             (!hc && !ha && LongBorderEdge(c, a));
    return FindInHoleTriangle<Sample>(map.samples.data(), map.width, a, b, c, window, hole, open_border);
  }

  // Queues the triangle when a sample in it lies beyond the bound, or where
  // holes are, when it holds one or has one as a corner and holds another.
  void Scan(int32_t t) {
    const TinPoint a = PointOf(Corner(3 * t)), b = PointOf(Corner(3 * t + 1)), c = PointOf(Corner(3 * t + 2));
    const uint8_t* samples = map.samples.data();
    const double za = HeightOf(a), zb = HeightOf(b), zc = HeightOf(c);
    ScanResult found;
    if (!holes) {
      found = ScanTriangle<Sample>(samples, map.width, a, b, c, za, zb, zc, window);
    } else if (hole(za) || hole(zb) || hole(zc)) {
      found = ScanHoleCorner(a, b, c, za, zb, zc);
    } else {
      found = ScanTriangle<Sample, true>(samples, map.width, a, b, c, za, zb, zc, window, hole);
    }
    const double two_area = static_cast<double>(Orient(a, b, c));
    if (!(found.error > limit * two_area)) return;
    w.candidates[static_cast<size_t>(t)] = found.at;
    w.queue.push_back({found.error / two_area, t, w.versions[static_cast<size_t>(t)]});
    std::push_heap(w.queue.begin(), w.queue.end(), QueuedBefore);
  }

  // The border's vertices along the side from vertex start, in the
  // direction of the side's border edges (anticlockwise).
  template <typename Place>
  void InsertSide(int32_t start, const std::vector<int>& positions, bool reversed, Place place) {
    // The corners are in already, so the first and last positions are skipped: 0, 3, 5, 8 reversed
    // inserts 5, then 3. Each new vertex cuts the edge from the one before to the side's far
    // corner, which is why the order must follow the side.
    int32_t previous = start;
    const size_t n = positions.size();
    for (size_t k = 1; k + 1 < n; ++k) {
      const int position = positions[reversed ? n - 1 - k : k];
      const int32_t p = AddPoint(place(position));
      InsertOnEdge(w.border_edge[static_cast<size_t>(previous)], p);
      previous = p;
    }
  }

  void Run(const RefineRect& rect, std::vector<uint32_t>& triangles) {
    west = rect.column0;
    east = rect.column1;
    north = -rect.row0;
    south = -rect.row1;
    const int32_t sw = AddPoint({west, south}), se = AddPoint({east, south}), ne = AddPoint({east, north}),
                  nw = AddPoint({west, north});
    const int32_t t0 = NewTriangle(), t1 = NewTriangle();
    Set(t0, sw, se, ne);
    Set(t1, sw, ne, nw);
    Link(3 * t0, -1);
    Link(3 * t0 + 1, -1);
    Link(3 * t0 + 2, 3 * t1);
    Link(3 * t1 + 1, -1);
    Link(3 * t1 + 2, -1);
    InsertSide(sw, rect.south, false, [&](int column) { return TinPoint{column, south}; });
    InsertSide(se, rect.east, true, [&](int row) { return TinPoint{east, -row}; });
    InsertSide(ne, rect.north, true, [&](int column) { return TinPoint{column, north}; });
    InsertSide(nw, rect.west, false, [&](int row) { return TinPoint{west, -row}; });

    for (int32_t t = 0; t < static_cast<int32_t>(w.versions.size()); ++t) Scan(t);
    while (!w.queue.empty()) {
      std::pop_heap(w.queue.begin(), w.queue.end(), QueuedBefore);
      const QueuedTriangle top = w.queue.back();
      w.queue.pop_back();
      const int32_t t = top.triangle;
      if (top.version != w.versions[static_cast<size_t>(t)]) continue;
      ++insertion;
      w.touched.clear();
      const TinPoint q = w.candidates[static_cast<size_t>(t)];
      const TinPoint a = PointOf(Corner(3 * t)), b = PointOf(Corner(3 * t + 1)), c = PointOf(Corner(3 * t + 2));
      // A float map's plane can miss its own corner by a rounding.
      if ((q.x == a.x && q.y == a.y) || (q.x == b.x && q.y == b.y) || (q.x == c.x && q.y == c.y)) continue;
      const int32_t p = AddPoint(q);
      if (Orient(a, b, q) == 0) {
        InsertOnEdge(3 * t, p);
      } else if (Orient(b, c, q) == 0) {
        InsertOnEdge(3 * t + 1, p);
      } else if (Orient(c, a, q) == 0) {
        InsertOnEdge(3 * t + 2, p);
      } else {
        InsertInside(t, p);
      }
      for (const int32_t touched : w.touched) Scan(touched);
    }

    const size_t width = static_cast<size_t>(map.width);
    triangles.reserve(triangles.size() + w.corners.size());
    for (size_t corner = 0; corner < w.corners.size(); corner += 3) {
      const TinPoint a = PointOf(w.corners[corner]), b = PointOf(w.corners[corner + 1]),
                     c = PointOf(w.corners[corner + 2]);
      if (holes && (hole(HeightOf(a)) || hole(HeightOf(b)) || hole(HeightOf(c)))) continue;
      for (const TinPoint point : {a, b, c})
        triangles.push_back(
            static_cast<uint32_t>(static_cast<size_t>(-point.y) * width + static_cast<size_t>(point.x)));
    }
  }
};

}  // namespace

void RefineRectangle(const Map& map, const RefineRect& rect, double max_error, bool holes, RefineWork& work,
                     std::vector<uint32_t>& triangles) {
  assert(rect.column0 < rect.column1 && rect.row0 < rect.row1 && max_error >= 0);
  assert(rect.column1 - rect.column0 <= 4096 && rect.row1 - rect.row0 <= 4096);
  assert(rect.north.size() >= 2 && rect.south.size() >= 2 && rect.west.size() >= 2 && rect.east.size() >= 2);
  work.points.clear();
  work.corners.clear();
  work.twins.clear();
  work.border_edge.clear();
  work.versions.clear();
  work.stamps.clear();
  work.candidates.clear();
  work.queue.clear();
  work.flips.clear();
  work.touched.clear();
  const ScanWindow window{rect.column0 + 1, -rect.row1 + 1, rect.column1 - 1, -rect.row0 - 1};
  const double limit = max_error / MetresPerValue(map);
  WithSampleType(map.depth, [&](auto sample) {
    Refinement<decltype(sample)> refinement{map, work, window, limit, CircleScaleOf(map.units), holes,
                                            HoleTestOf(map)};
    refinement.Run(rect, triangles);
  });
}
