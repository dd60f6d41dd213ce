/*
 * Turns a grid of height samples into the text of a 3D Studio ASCII scene, and checks the four
 * numbers that grid is built from. CheckSceneParams comes first: it yields the grid and the buffer
 * size that WriteScene relies on and only asserts. WriteScene then sends header, vertices and
 * faces to the file in that order, while a count on the console is redrawn in place. The header's
 * totals are computed before either list is written, so VertexCount and FaceCount must agree with
 * the loops.
 */
#include "converter/scene.h"

#include <cassert>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "kit/console.h"
#include "kit/format.h"
#include "kit/parse_integer.h"
#include "kit/plane.h"

namespace {

// More than the longest line or update, even with 10-digit numbers.
constexpr size_t kLineRoom = 96;

// The console's "count of total", first written whole and then redrawn in
// place after every vertex or cell.
struct RunningCount {
  char of_total[16];  // " of " and the total in 5 characters
  size_t of_total_length;
};

// Formats the total once and keeps it, so that each update copies the bytes instead of converting
// the number again. Padding to 5 characters fixes the width that UpdateCount steps back over; the
// largest total, 31482 faces for a 160 by 100 grid, still fits.
RunningCount StartCount(std::string_view heading, std::string_view counted, int32_t total) {
  WriteText(Console, heading, 0);
  WriteLineEnd(Console);
  WriteText(Console, counted, 0);
  WriteNumber(Console, 0, 5);
  WriteText(Console, " of ", 0);
  WriteNumber(Console, total, 5);
  RunningCount count;
  char* end = PutDecimal(PutText(count.of_total, " of "), static_cast<uint32_t>(total), 5);
  count.of_total_length = static_cast<size_t>(end - count.of_total);
  return count;
}

// Steps back over the previous count, 5 + 4 + 5 characters, and writes the
// new one over it.
void UpdateCount(const RunningCount& running, int32_t count) {
  char* out = BeginPiece(Console, kLineRoom);
  if (out == nullptr) return;
  out = PutDecimal(PutText(out, "\b\b\b\b\b\b\b\b\b\b\b\b\b\b"), static_cast<uint32_t>(count), 5);
  // The whole array, whatever the total's length: the piece has room for it.
  std::memcpy(out, running.of_total, sizeof running.of_total);
  // Ends the piece after the total's own length, so the unused tail of the copied array is left
  // out.
  EndPiece(Console, out + running.of_total_length);
}

void WriteLine(TextFile& destination, std::string_view text) {
  WriteText(destination, text, 0);
  WriteLineEnd(destination);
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

void WriteVertex(TextFile& scene, int32_t index, int32_t x, int32_t y, uint8_t z) {
  char* out = BeginPiece(scene, kLineRoom);
  if (out == nullptr) return;
  out = PutDecimal(PutText(out, "Vertex "), static_cast<uint32_t>(index));
  out = PutDecimal(PutText(out, ": X:"), static_cast<uint32_t>(x));
  out = PutDecimal(PutText(out, " Y:"), static_cast<uint32_t>(y));
  out = PutDecimal(PutText(out, " Z:"), z);
  EndPiece(scene, PutText(out, "\r\n"));
}

void WriteVertices(TextFile& scene, const uint8_t* samples, const SceneGrid& grid) {
  const int32_t vertices = VertexCount(grid);
  WriteLine(scene, "Vertex list:");
  const RunningCount count =
      StartCount("Building Vertices... This may take a while...", "Vertex ", vertices);
  for (int32_t r = 0; r < grid.ny; ++r) {
    for (int32_t c = 0; c < grid.nx; ++c) {
      const int32_t index = VertexIndex(grid, c, r);
      // The cast loses nothing, as offsets stay below 321 * 201 = 64521. With sizex 319 and both
      // steps 10, point (2, 3) reads byte 3 * 10 * 320 + 2 * 10 = 9620.
      const uint8_t z = PeekByte(samples, static_cast<uint16_t>(SampleOffset(grid, c, r)));
      WriteVertex(scene, index, c * grid.stepx, r * grid.stepy, z);
      UpdateCount(count, index + 1);
    }
  }
  // The count leaves the cursor on its line, so the line is ended before anything else is printed.
  WriteLineEnd(Console);
}

// The edge flags are fixed text that hides BC, so callers must pass the cell's diagonal as b and
// c.
void WriteFace(TextFile& scene, int32_t number, int32_t a, int32_t b, int32_t c) {
  char* out = BeginPiece(scene, kLineRoom);
  if (out == nullptr) return;
  out = PutDecimal(PutText(out, "Face "), static_cast<uint32_t>(number));
  out = PutDecimal(PutText(out, ": A:"), static_cast<uint32_t>(a));
  out = PutDecimal(PutText(out, " B:"), static_cast<uint32_t>(b));
  out = PutDecimal(PutText(out, " C:"), static_cast<uint32_t>(c));
  EndPiece(scene, PutText(out, " AB:1 BC:0 CA:1\r\n"));
}

// Each cell is cut along its diagonal from (c+1, r) to (c, r+1), which is
// edge BC of both faces and the one edge left hidden.
void WriteFaces(TextFile& scene, const SceneGrid& grid) {
  const int32_t faces = FaceCount(grid);
  WriteLine(scene, "Face list:");
  const RunningCount count =
      StartCount("Building Faces... This may take a while...", "Face ", faces);
  int32_t number = 0;
  for (int32_t r = 0; r + 1 < grid.ny; ++r) {
    for (int32_t c = 0; c + 1 < grid.nx; ++c) {
      const int32_t top_left = VertexIndex(grid, c, r);
      const int32_t top_right = VertexIndex(grid, c + 1, r);
      const int32_t bottom_left = VertexIndex(grid, c, r + 1);
      const int32_t bottom_right = VertexIndex(grid, c + 1, r + 1);
      // Both faces list their corners in the same turning direction. With nx = 32 the first cell
      // gives 0, 1, 32 and then 33, 32, 1.
      WriteFace(scene, number, top_left, top_right, bottom_left);
      WriteFace(scene, number + 1, bottom_right, bottom_left, top_right);
      number += 2;
      UpdateCount(count, number);
    }
  }
  WriteLineEnd(Console);
}

// Starts from fresh zeroed parameters, so numbers accepted before the failing one do not reach the
// caller.
SceneParams Refused(std::string_view message) {
  SceneParams params = {};
  params.error = message;
  return params;
}

// Stores the value even when it is refused; the caller must drop it on false.
bool ReadInRange(std::string_view text, int32_t lowest, int32_t highest, int32_t& value) {
  const ParsedInteger parsed = ParseInteger(text);
  value = parsed.value;
  return parsed.error_position == 0 && value >= lowest && value <= highest;
}

}  // namespace

int32_t VertexCount(const SceneGrid& grid) { return grid.nx * grid.ny; }

int32_t FaceCount(const SceneGrid& grid) {
  // A step larger than the map's side gives nx or ny of 0. Without this test, 0 by 0 would count 2
  // * -1 * -1 = 2 faces, though WriteFaces writes none.
  if (grid.nx < 1 || grid.ny < 1) return 0;
  return 2 * (grid.nx - 1) * (grid.ny - 1);
}

void WriteScene(TextFile& scene, const uint8_t* samples, const SceneGrid& grid) {
  assert(grid.sizex >= 0 && grid.sizex <= kMapWidth && grid.stepx >= 2 && grid.stepy >= 2);
  assert(grid.nx == (grid.sizex + 1) / grid.stepx && grid.ny >= 0);
  WriteHeader(scene, VertexCount(grid), FaceCount(grid));
  WriteVertices(scene, samples, grid);
  WriteFaces(scene, grid);
}

SceneParams CheckSceneParams(std::string_view sizex, std::string_view sizey, std::string_view stepx,
                             std::string_view stepy) {
  SceneParams params = {};
  SceneGrid& grid = params.grid;
  if (!ReadInRange(sizex, 0, kMapWidth, grid.sizex)) return Refused("[SizeX] parameter error!");
  if (!ReadInRange(sizey, 0, kMapHeight, params.sizey)) return Refused("[SizeY] parameter error!");
  if (!ReadInRange(stepx, 2, 30, grid.stepx)) return Refused("[StepX] parameter error!");
  if (!ReadInRange(stepy, 2, 30, grid.stepy)) return Refused("[StepY] parameter error!");
  params.buffer_size = static_cast<uint16_t>((grid.sizex + 1) * (params.sizey + 1));
  // The division drops the remainder: sizex 319 with stepx 30 gives 10 columns, the last at X 270.
  grid.nx = (grid.sizex + 1) / grid.stepx;
  grid.ny = (params.sizey + 1) / grid.stepy;
  return params;
}
