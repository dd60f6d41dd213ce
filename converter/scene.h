// The converter's scene writer: a triangle mesh over a grid of samples, as a
// 3D Studio ASCII scene (.ASC), with a running count on the console.
#ifndef KOLM_CONVERTER_SCENE_H_
#define KOLM_CONVERTER_SCENE_H_

#include <cstdint>
#include <string_view>

#include "kit/files.h"

// The sample buffer holds rows of sizex + 1 bytes; grid point (c, r), for c
// below nx and r below ny, lies over the byte in column c * stepx of row
// r * stepy.
struct SceneGrid {
  int32_t sizex;
  int32_t stepx;
  int32_t stepy;
  int32_t nx;  // (sizex + 1) div stepx
  int32_t ny;  // (sizey + 1) div stepy
};

// Always below the buffer size: the last column and row of the buffer are
// never sampled.
inline int32_t SampleOffset(const SceneGrid& grid, int32_t c, int32_t r) {
  return r * grid.stepy * (grid.sizex + 1) + c * grid.stepx;
}

inline int32_t VertexIndex(const SceneGrid& grid, int32_t c, int32_t r) { return r * grid.nx + c; }

int32_t VertexCount(const SceneGrid& grid);
// Two faces for each cell between four neighbouring grid points.
int32_t FaceCount(const SceneGrid& grid);

// Streams the whole scene into scene, one vertex per grid point with its
// sample as Z and two faces per cell, and counts them on the console as it
// goes. Closes nothing.
void WriteScene(TextFile& scene, const uint8_t* samples, const SceneGrid& grid);

// The converter's four numbers, checked in their order: sizex 0 to 320,
// sizey 0 to 200, stepx and stepy 2 to 30.
struct SceneParams {
  // The message of the first number that fails; empty when all four pass,
  // and only then are the other members set.
  std::string_view error;
  SceneGrid grid;
  int32_t sizey;
  uint16_t buffer_size;  // (sizex + 1) * (sizey + 1), at most 321 * 201
};

SceneParams CheckSceneParams(std::string_view sizex, std::string_view sizey, std::string_view stepx,
                             std::string_view stepy);

#endif  // KOLM_CONVERTER_SCENE_H_
