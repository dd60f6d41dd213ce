/*
 * Builds the triangle mesh of one terrain tile from the map's heights. MakeTileMesh has
 * TileGridHeights sample a grid one sample wider than the tile on every side, triangulates the
 * inner part within an error bound, and then gives each vertex used a rounded height and a normal.
 * The border samples serve the normals alone. TileWork holds the buffers between these steps and
 * is overwritten by each tile, so two tiles cannot share one at the same time.
 */
#include "web/terrain_mesh.h"

#include <algorithm>
#include <cmath>

#include "exporter/tin.h"

namespace {

constexpr double kEarthRadius = 6378137;
constexpr double kFlattening = 1 / 298.257223563;
// One extra sample on each side, so that a vertex on the tile's edge has neighbours both ways for
// its normal.
constexpr int kGridSide = kTileSamples + 2;

double Radians(double degrees) { return degrees * M_PI / 180; }

}  // namespace

// Geodetic to earth-centred coordinates, in metres: x towards longitude 0 on the equator, z
// towards the north pole. Here n is the distance from the surface to the polar axis along the
// vertical, which grows from the equator to the poles; the factor 1 - e2 shortens it for z, as the
// globe is flattened.
EarthPoint EarthPointOf(LonLat place, double height) {
  const double e2 = kFlattening * (2 - kFlattening);
  const double lon = Radians(place.lon), lat = Radians(place.lat);
  const double sin_lat = std::sin(lat), cos_lat = std::cos(lat);
  const double n = kEarthRadius / std::sqrt(1 - e2 * sin_lat * sin_lat);
  return {(n + height) * cos_lat * std::cos(lon), (n + height) * cos_lat * std::sin(lon),
          (n * (1 - e2) + height) * sin_lat};
}

int CurvatureBlockCells(int level, double max_error) {
  // A flat face across d metres of the globe sags d^2 / 8R below it; its
  // longest line in a block of b cells is its diagonal.
  const double spacing = Radians(LevelSpacing(level)) * kEarthRadius;
  // Solves the sag for the diagonal, sqrt(8 R max_error), and divides by the diagonal of one cell.
  // For an error of 1 m the diagonal is about 7143 m, so cells of 100 m give 50.5 and blocks of
  // 50.
  const double cells = std::sqrt(8 * kEarthRadius * max_error) / (M_SQRT2 * spacing);
  // A block has at least one cell, even where a single cell sags by more than max_error, and at
  // most the whole tile.
  return static_cast<int>(std::clamp(std::floor(cells), 1.0, double{kTileCells}));
}

LonLat VertexLonLat(const TileMesh& mesh, size_t vertex) {
  return SampleLonLat(mesh.tile, mesh.columns[vertex], mesh.rows[vertex]);
}

void TileGridHeights(MapProbe& probe, const Map& map, TileId tile, TileWork& work) {
  // The level's samples east from the antimeridian and south from the north
  // pole: the same indices for the same point of every tile.
  const double spacing = LevelSpacing(tile.level);
  int64_t from, to;
  // Starts one sample west of the tile, for the border.
  work.lon.first = int64_t{tile.x} * kTileCells - 1;
  work.lon.count = kGridSide;
  // The span can reach past the grid's own samples, to the ends of the blocks they lie in, so
  // degrees is sized by from and to and not by count.
  LatticeSpan(work.lon.first, work.lon.count, from, to);
  work.lon.degrees.resize(static_cast<size_t>(to - from + 1));
  for (int64_t east = from; east <= to; ++east)
    work.lon.degrees[static_cast<size_t>(east - from)] = -180 + static_cast<double>(east) * spacing;
  // Tiles count from the south while rows run southward, so index 0 is the south pole and rows
  // north of it are negative. For y = 0 the first is -(kTileCells + 1), one row north of the
  // tile's north edge.
  work.lat.first = -(int64_t{tile.y} * kTileCells + kTileCells + 1);
  work.lat.count = kGridSide;
  LatticeSpan(work.lat.first, work.lat.count, from, to);
  work.lat.degrees.resize(static_cast<size_t>(to - from + 1));
  for (int64_t south = from; south <= to; ++south)
    work.lat.degrees[static_cast<size_t>(south - from)] = -90 + static_cast<double>(-south) * spacing;
  work.heights.resize(size_t{kGridSide} * kGridSide);
  LatticeHeights(probe, map, work.lon, work.lat, work.heights.data());
}

void MakeTileMesh(MapProbe& probe, const Map& map, const TerrainPlan& plan, TileId tile, double max_error,
                  TileWork& work, TileMesh& mesh) {
  TileGridHeights(probe, map, tile, work);
  // The grid as a map of float metres, its cells as long as they are on the
  // ground at the tile's middle.
  Map& grid = work.grid;
  grid.width = grid.height = kTileSamples;
  grid.depth = Depth::k32f;
  grid.samples.resize(size_t{kTileSamples} * kTileSamples * sizeof(float));
  const double spacing = Radians(LevelSpacing(tile.level)) * kEarthRadius;
  const double middle = SampleLonLat(tile, kTileCells / 2, kTileCells / 2).lat;
  grid.units = MapUnits{};
  grid.units.cell_height = spacing;
  // The ground length of a degree of longitude shrinks to nothing at the poles; the floor keeps
  // the cell's width above zero there.
  grid.units.cell_size = std::max(spacing * std::cos(Radians(middle)), spacing * 1e-3);
  float* samples = reinterpret_cast<float*>(grid.samples.data());
  for (int row = 0; row < kTileSamples; ++row)
    for (int column = 0; column < kTileSamples; ++column)
      samples[size_t(row) * kTileSamples + column] =
          static_cast<float>(work.heights[size_t(row + 1) * kGridSide + column + 1]);
  mesh.tile = tile;
  // Rounding to the plan's steps can move a vertex by half a step, so the triangulation gets that
  // much less: 0.95 m when max_error is 1 m and the step 0.1 m.
  mesh.network_error = std::max(0.0, max_error - plan.height_step / 2);
  Tin& tin = work.tin;
  TriangulateMapInBlocks(grid, mesh.network_error, CurvatureBlockCells(tile.level, max_error), work.tin_work, tin);

  // The vertices in the order the triangles first use them.
  std::vector<uint32_t>& order = work.order;
  // UINT32_MAX marks a vertex no triangle has used yet. Those still marked at the end never enter
  // the mesh.
  order.assign(tin.vertices.size(), UINT32_MAX);
  mesh.columns.clear();
  mesh.rows.clear();
  mesh.heights.clear();
  mesh.normals.clear();
  mesh.triangles.resize(tin.triangles.size());
  for (size_t i = 0; i < tin.triangles.size(); ++i) {
    const uint32_t vertex = tin.triangles[i];
    if (order[vertex] == UINT32_MAX) {
      // Numbering by first use is what the high-water mark coding of the indices in
      // QuantizedMeshBytes relies on.
      order[vertex] = static_cast<uint32_t>(mesh.columns.size());
      const uint32_t sample = tin.vertices[vertex];
      mesh.columns.push_back(static_cast<uint16_t>(sample % kTileSamples));
      mesh.rows.push_back(static_cast<uint16_t>(sample / kTileSamples));
    }
    mesh.triangles[i] = order[vertex];
  }
  const size_t vertices = mesh.columns.size();
  mesh.heights.resize(vertices);
  mesh.normals.resize(vertices * 3);
  const double step = plan.height_step;
  for (size_t i = 0; i < vertices; ++i) {
    const int column = mesh.columns[i], row = mesh.rows[i];
    const size_t at = size_t(row + 1) * kGridSide + column + 1;
    // Rounds to whole steps from zero, not from the tile's lowest point, so that tiles sharing a
    // vertex round it to the same height.
    const double height = std::round(static_cast<double>(samples[size_t(row) * kTileSamples + column]) / step) * step;
    mesh.heights[i] = height;
    // The normal from the level's samples east and west, north and south.
    const LonLat place = SampleLonLat(tile, column, row);
    const double east_west = spacing * std::cos(Radians(place.lat));
    // At a pole the samples east and west fall on one point, and dividing by their distance would
    // blow up, so the slope there is taken as 0.
    const double slope_east =
        east_west > spacing * 1e-6 ? (work.heights[at + 1] - work.heights[at - 1]) / (2 * east_west) : 0;
    // Rows run southward, so the sample one row back is the northern one.
    const double slope_north = (work.heights[at - kGridSide] - work.heights[at + kGridSide]) / (2 * spacing);
    // The normal leans away from the rise: ground climbing east at a slope of 1 gives e = -0.71
    // and u = 0.71 once scaled to unit length.
    double e = -slope_east, n = -slope_north, u = 1;
    const double length = std::sqrt(e * e + n * n + u * u);
    e /= length;
    n /= length;
    u /= length;
    const double lon = Radians(place.lon), lat = Radians(place.lat);
    const double sin_lon = std::sin(lon), cos_lon = std::cos(lon), sin_lat = std::sin(lat), cos_lat = std::cos(lat);
    // Turns east, north and up into the earth-centred axes of EarthPointOf. At longitude 0 and
    // latitude 0, up is x, east is y and north is z.
    mesh.normals[i * 3] = static_cast<float>(-sin_lon * e - sin_lat * cos_lon * n + cos_lat * cos_lon * u);
    mesh.normals[i * 3 + 1] = static_cast<float>(cos_lon * e - sin_lat * sin_lon * n + cos_lat * sin_lon * u);
    mesh.normals[i * 3 + 2] = static_cast<float>(cos_lat * n + sin_lat * u);
  }
  // Taken from the rounded heights, so lowest is itself a whole number of steps and the heights
  // above it quantize evenly. An empty mesh gets 0 for both.
  mesh.lowest = vertices == 0 ? 0 : *std::min_element(mesh.heights.begin(), mesh.heights.end());
  mesh.highest = vertices == 0 ? 0 : *std::max_element(mesh.heights.begin(), mesh.heights.end());
}
