#include "converter/scene.h"

#include <cstddef>
#include <cstring>
#include <string_view>

#include "kit/console.h"
#include "kit/format.h"
#include "kit/plane.h"

// The vertex and face lines and the count updates, some 80000 in the largest
// mesh, are formatted straight into the buffers of the scene file and the
// console: a few stores per number instead of one write call per piece. The
// kit's rules still hold for them: nothing is written while an I/O error is
// pending, a full buffer is written out by the kit, and the console is shown
// and the break checked after each update.

namespace {

// More than the longest line or update, even with 10-digit numbers.
constexpr size_t kLineRoom = 96;

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The place of the next line in the destination's buffer, after writing the
// buffer out if the line might not fit; null while an I/O error is pending.
char* LineStart(TextFile& destination) {
  if (PendingIoError == 0 && kTextBufferBytes - destination.used < kLineRoom) {
    if (&destination == &Console)
      FlushConsole();
    else
      FlushTextFile(destination);
  }
  if (PendingIoError != 0) return nullptr;
  return reinterpret_cast<char*>(destination.buffer + destination.used);
}

void LineDone(TextFile& destination, const char* end) {
  destination.used = static_cast<size_t>(end - reinterpret_cast<const char*>(destination.buffer));
}

template <size_t N>
char* Put(char* out, const char (&text)[N]) {
  std::memcpy(out, text, N - 1);
  return out + N - 1;
}

char* PutPair(char* out, uint32_t two_digits) {
  std::memcpy(out, kDigitPairs + 2 * two_digits, 2);
  return out + 2;
}

// The decimal digits of value, as few as it needs.
char* PutNumber(char* out, uint32_t value) {
  if (value < 10) {
    *out = static_cast<char>('0' + value);
    return out + 1;
  }
  if (value < 100) return PutPair(out, value);
  if (value < 1000) {
    *out = static_cast<char>('0' + value / 100);
    return PutPair(out + 1, value % 100);
  }
  if (value < 10000) return PutPair(PutPair(out, value / 100), value % 100);
  if (value < 100000) {
    *out = static_cast<char>('0' + value / 10000);
    return PutPair(PutPair(out + 1, value / 100 % 100), value % 100);
  }
  char digits[10];
  char* start = digits + sizeof digits;
  do {
    *--start = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  const size_t length = static_cast<size_t>(digits + sizeof digits - start);
  std::memcpy(out, start, length);
  return out + length;
}

// Right-aligned in 5 characters; every count fits.
char* PutCount(char* out, uint32_t value) {
  if (value >= 100000) return PutNumber(out, value);
  std::memcpy(out, "     ", 5);
  char* digit = out + 5;
  do {
    *--digit = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  return out + 5;
}

char* PutLineEnd(char* out) { return Put(out, "\r\n"); }

// The console's "count of total", first written whole and then redrawn in
// place after every vertex or cell.
struct Progress {
  char of_total[16];  // " of " and the total in 5 characters
  size_t of_total_length;
};

Progress StartProgress(std::string_view heading, std::string_view counted, int32_t total) {
  WriteText(Console, heading, 0);
  WriteLineEnd(Console);
  WriteText(Console, counted, 0);
  WriteNumber(Console, 0, 5);
  WriteText(Console, " of ", 0);
  WriteNumber(Console, total, 5);
  Progress progress;
  char* end = PutCount(Put(progress.of_total, " of "), static_cast<uint32_t>(total));
  progress.of_total_length = static_cast<size_t>(end - progress.of_total);
  return progress;
}

// Steps back over the previous count, 5 + 4 + 5 characters, and writes the
// new one over it.
void UpdateProgress(const Progress& progress, int32_t count) {
  char* out = LineStart(Console);
  if (out == nullptr) return;
  out = PutCount(Put(out, "\b\b\b\b\b\b\b\b\b\b\b\b\b\b"), static_cast<uint32_t>(count));
  // The whole array, whatever the total's length: the line has room for it.
  std::memcpy(out, progress.of_total, sizeof progress.of_total);
  LineDone(Console, out + progress.of_total_length);
  ConsoleWritten();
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
  char* out = LineStart(scene);
  if (out == nullptr) return;
  out = PutNumber(Put(out, "Vertex "), static_cast<uint32_t>(index));
  out = PutNumber(Put(out, ": X:"), static_cast<uint32_t>(x));
  out = PutNumber(Put(out, " Y:"), static_cast<uint32_t>(y));
  out = PutNumber(Put(out, " Z:"), z);
  LineDone(scene, PutLineEnd(out));
}

void WriteVertices(TextFile& scene, const uint8_t* samples, const SceneGrid& grid) {
  const int32_t vertices = VertexCount(grid);
  WriteLine(scene, "Vertex list:");
  const Progress progress =
      StartProgress("Building Vertices... This may take a while...", "Vertex ", vertices);
  for (int32_t r = 0; r < grid.ny; ++r) {
    for (int32_t c = 0; c < grid.nx; ++c) {
      const int32_t index = VertexIndex(grid, c, r);
      const uint8_t z = PeekByte(samples, static_cast<uint16_t>(SampleOffset(grid, c, r)));
      WriteVertex(scene, index, c * grid.stepx, r * grid.stepy, z);
      UpdateProgress(progress, index + 1);
    }
  }
  WriteLineEnd(Console);
}

void WriteFace(TextFile& scene, int32_t number, int32_t a, int32_t b, int32_t c) {
  char* out = LineStart(scene);
  if (out == nullptr) return;
  out = PutNumber(Put(out, "Face "), static_cast<uint32_t>(number));
  out = PutNumber(Put(out, ": A:"), static_cast<uint32_t>(a));
  out = PutNumber(Put(out, " B:"), static_cast<uint32_t>(b));
  out = PutNumber(Put(out, " C:"), static_cast<uint32_t>(c));
  LineDone(scene, PutLineEnd(Put(out, " AB:1 BC:0 CA:1")));
}

// Each cell is cut along its diagonal from (c+1, r) to (c, r+1), which is
// edge BC of both faces and the one edge left hidden.
void WriteFaces(TextFile& scene, const SceneGrid& grid) {
  const int32_t faces = FaceCount(grid);
  WriteLine(scene, "Face list:");
  const Progress progress =
      StartProgress("Building Faces... This may take a while...", "Face ", faces);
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
      UpdateProgress(progress, number);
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
