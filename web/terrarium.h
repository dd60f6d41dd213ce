// Terrarium tiles: the map's heights in PNG pictures of 256 x 256 pixels on
// Web Mercator's XYZ grid (zoom 0 one tile, each zoom halving them; x from
// the antimeridian east, y from the north), a pixel's height
// (R * 256 + G + B / 256) - 32768 metres, and the TileJSON that lists them.
#ifndef KOLM_WEB_TERRARIUM_H_
#define KOLM_WEB_TERRARIUM_H_

#include <cstdint>
#include <string>
#include <vector>

#include "maps/map_reader.h"
#include "web/placement.h"
#include "web/terrain_plan.h"

constexpr int kDemTilePixels = 256;

struct DemLevel {
  int zoom = 0;
  TileRange tiles;  // y from the north
};

// Zooms 0 to the first whose pixels at the map's middle are no more than a
// square root of two farther apart than the map's samples (the zoom nearest
// the map's resolution).
std::vector<DemLevel> PlanDem(const Map& map, const Placement& placement);

// The longitude and latitude of the middle of pixel (column, row) of tile
// (x, y) at zoom.
LonLat PixelLonLat(int zoom, uint32_t x, uint32_t y, double column, double row);

// Height (metres) to Terrarium's red, green and blue, to the nearest
// 1/256 m, within what they hold.
void TerrariumPixel(double metres, uint8_t* rgb);

struct DemWork {
  LatticeAxis lon, lat;
  std::vector<double> heights;
};

// The PNG file of a tile; empty when libpng refuses or memory runs out.
std::string TerrariumTile(MapProbe& probe, const Map& map, int zoom, uint32_t x, uint32_t y, DemWork& work);

// The name of a tile's file in the dem folder: zoom/x/y.png.
std::string DemTileName(int zoom, uint32_t x, uint32_t y);

// The TileJSON of the tiles.
std::string DemTileJson(const std::vector<DemLevel>& levels, const Placement& placement);

#endif  // KOLM_WEB_TERRARIUM_H_
