#include "converter/scene.h"

#include <string_view>

#include "kit/console.h"
#include "kit/format.h"
#include "kit/plane.h"

namespace {

// Steps back over the previous "count of total", 5 + 4 + 5 characters.
constexpr std::string_view kBackOverCount = "\b\b\b\b\b\b\b\b\b\b\b\b\b\b";

void WriteLine(TextFile& destination, std::string_view text) {
  WriteText(destination, text, 0);
  WriteLineEnd(destination);
}

void WriteCount(int32_t count, int32_t total) {
  WriteNumber(Console, count, 5);
  WriteText(Console, " of ", 0);
  WriteNumber(Console, total, 5);
}

void UpdateCount(int32_t count, int32_t total) {
  WriteText(Console, kBackOverCount, 0);
  WriteCount(count, total);
}

void WriteHeader(TextFile& scene, int32_t vertices, int32_t faces) {
  WriteLine(scene, "Ambient light color: Red=0.3 Green=0.3 Blue=0.3");
  WriteLineEnd(scene);
  WriteLine(scene, "Named object: \"Surface01\"");
  WriteText(scene, "Tri-mesh, Vertices:", 0);
  WriteNumber(scene, vertices, 0);
  WriteText(scene, " Faces:", 0);
  WriteNumber(scene, faces, 0);
  WriteLineEnd(scene);
}

void WriteVertices(TextFile& scene, const uint8_t* samples, const SceneGrid& grid) {
  const int32_t vertices = VertexCount(grid);
  WriteLine(scene, "Vertex list:");
  WriteLine(Console, "Building Vertices... This may take a while...");
  WriteText(Console, "Vertex ", 0);
  WriteCount(0, vertices);
  for (int32_t r = 0; r < grid.ny; ++r) {
    for (int32_t c = 0; c < grid.nx; ++c) {
      const int32_t index = VertexIndex(grid, c, r);
      WriteText(scene, "Vertex ", 0);
      WriteNumber(scene, index, 0);
      WriteText(scene, ": X:", 0);
      WriteNumber(scene, c * grid.stepx, 0);
      WriteText(scene, " Y:", 0);
      WriteNumber(scene, r * grid.stepy, 0);
      WriteText(scene, " Z:", 0);
      WriteNumber(scene, PeekByte(samples, static_cast<uint16_t>(SampleOffset(grid, c, r))), 0);
      WriteLineEnd(scene);
      UpdateCount(index + 1, vertices);
    }
  }
  WriteLineEnd(Console);
}

void WriteFace(TextFile& scene, int32_t number, int32_t a, int32_t b, int32_t c) {
  WriteText(scene, "Face ", 0);
  WriteNumber(scene, number, 0);
  WriteText(scene, ": A:", 0);
  WriteNumber(scene, a, 0);
  WriteText(scene, " B:", 0);
  WriteNumber(scene, b, 0);
  WriteText(scene, " C:", 0);
  WriteNumber(scene, c, 0);
  WriteText(scene, " AB:1 BC:0 CA:1", 0);
  WriteLineEnd(scene);
}

// Each cell is cut along its diagonal from (c+1, r) to (c, r+1), which is
// edge BC of both faces and the one edge left hidden.
void WriteFaces(TextFile& scene, const SceneGrid& grid) {
  const int32_t faces = FaceCount(grid);
  WriteLine(scene, "Face list:");
  WriteLine(Console, "Building Faces... This may take a while...");
  WriteText(Console, "Face ", 0);
  WriteCount(0, faces);
  int32_t number = 0;
  for (int32_t r = 0; r + 1 < grid.ny; ++r) {
    for (int32_t c = 0; c + 1 < grid.nx; ++c) {
      const int32_t top_left = VertexIndex(grid, c, r);
      const int32_t top_right = VertexIndex(grid, c + 1, r);
      const int32_t bottom_left = VertexIndex(grid, c, r + 1);
      const int32_t bottom_right = VertexIndex(grid, c + 1, r + 1);
      WriteFace(scene, number, top_left, top_right, bottom_left);
      WriteFace(scene, number + 1, bottom_right, bottom_left, top_right);
      number += 2;
      UpdateCount(number, faces);
    }
  }
  WriteLineEnd(Console);
}

}  // namespace

int32_t VertexCount(const SceneGrid& grid) { return grid.nx * grid.ny; }

int32_t FaceCount(const SceneGrid& grid) {
  if (grid.nx < 1 || grid.ny < 1) return 0;
  return 2 * (grid.nx - 1) * (grid.ny - 1);
}

void WriteScene(TextFile& scene, const uint8_t* samples, const SceneGrid& grid) {
  WriteHeader(scene, VertexCount(grid), FaceCount(grid));
  WriteVertices(scene, samples, grid);
  WriteFaces(scene, grid);
}
