// The converter's number checks on any four texts, and WriteScene on every
// grid they accept over any buffer of exactly the size they give: the scene
// must read back as the header's V vertices and F faces, row by row, with
// each face's corners below V.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "converter/scene.h"
#include "kit/console.h"
#include "kit/files.h"
#include "kit/parse_integer.h"

// The check reads megabytes per run: traced, its comparisons would cost
// twenty times the writer's and tell the fuzzer nothing about it.
#define NOT_TRACED __attribute__((no_sanitize("coverage")))

namespace {

TextFile scene;
std::string text;
std::vector<uint8_t> samples;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "scene_fuzzer: %s\n", what);
  std::abort();
}

NOT_TRACED void Check(bool ok, const char* what) {
  if (!ok) Fail(what);
}

// The first text whose number does not read or lies outside its range; the
// order is part of the behaviour.
struct Expected {
  std::string_view error;
  int32_t values[4];
};

Expected Expect(const std::string_view (&texts)[4]) {
  static constexpr int32_t kLowest[4] = {0, 0, 2, 2};
  static constexpr int32_t kHighest[4] = {320, 200, 30, 30};
  static constexpr std::string_view kMessages[4] = {
      "[SizeX] parameter error!", "[SizeY] parameter error!", "[StepX] parameter error!",
      "[StepY] parameter error!"};
  Expected expected = {};
  for (int i = 0; i < 4; ++i) {
    const ParsedInteger parsed = ParseInteger(texts[i]);
    if (parsed.error_position != 0 || parsed.value < kLowest[i] || parsed.value > kHighest[i]) {
      expected.error = kMessages[i];
      return expected;
    }
    expected.values[i] = parsed.value;
  }
  return expected;
}

// A strict reader of the scene's lines: each Take consumes exactly its text
// or its number, and a mismatch ends the run.
struct Reader {
  const char* at;
  const char* end;

  NOT_TRACED void Take(std::string_view piece) {
    if (static_cast<size_t>(end - at) < piece.size() ||
        std::memcmp(at, piece.data(), piece.size()) != 0)
      Fail("scene text differs");
    at += piece.size();
  }
  NOT_TRACED int64_t Number() {
    const char* digit = at;
    int64_t value = 0;
    while (digit < end && *digit >= '0' && *digit <= '9' && digit - at < 11)
      value = value * 10 + (*digit++ - '0');
    Check(digit > at && digit - at <= 10, "number without digits or too long");
    Check(digit - at == 1 || *at != '0', "number with a leading zero");
    at = digit;
    return value;
  }
  NOT_TRACED void Line(std::string_view line) {
    Take(line);
    Take("\r\n");
  }
};

// Numbers in the forms users type: plain, padded, signed, hexadecimal.
std::string Spelled(int32_t value, uint8_t form) {
  char out[32];
  switch (form % 5) {
    case 0:
      std::snprintf(out, sizeof out, "%d", value);
      break;
    case 1:
      std::snprintf(out, sizeof out, "  %03d", value);
      break;
    case 2:
      std::snprintf(out, sizeof out, "+%d", value);
      break;
    case 3:
      std::snprintf(out, sizeof out, "$%X", static_cast<unsigned>(value));
      break;
    default:
      std::snprintf(out, sizeof out, "$%x", static_cast<unsigned>(value));
      break;
  }
  return out;
}

NOT_TRACED void CheckScene(const SceneGrid& grid, int32_t sizey) {
  Check(grid.nx == (grid.sizex + 1) / grid.stepx && grid.ny == (sizey + 1) / grid.stepy,
        "grid does not follow from the numbers");
  const int64_t nx = grid.nx;
  const int64_t ny = grid.ny;
  const int64_t vertices = nx * ny;
  const int64_t faces = nx >= 1 && ny >= 1 ? 2 * (nx - 1) * (ny - 1) : 0;

  Reader in{text.data(), text.data() + text.size()};
  in.Line("Ambient light color: Red=0.3 Green=0.3 Blue=0.3");
  in.Line("");
  in.Line("Named object: \"Surface01\"");
  in.Take("Tri-mesh, Vertices:");
  Check(in.Number() == vertices, "header vertex count");
  in.Take(" Faces:");
  Check(in.Number() == faces, "header face count");
  in.Take("\r\n");
  in.Line("Vertex list:");
  for (int64_t k = 0; k < vertices; ++k) {
    const int64_t c = k % nx;
    const int64_t r = k / nx;
    in.Take("Vertex ");
    Check(in.Number() == k, "vertex number");
    in.Take(": X:");
    Check(in.Number() == c * grid.stepx, "vertex X");
    in.Take(" Y:");
    Check(in.Number() == r * grid.stepy, "vertex Y");
    in.Take(" Z:");
    const int64_t offset = r * grid.stepy * (grid.sizex + 1) + c * grid.stepx;
    Check(offset < static_cast<int64_t>(samples.size()), "sample beyond the buffer");
    Check(in.Number() == samples[static_cast<size_t>(offset)], "vertex Z");
    in.Take("\r\n");
  }
  in.Line("Face list:");
  for (int64_t k = 0; k < faces; ++k) {
    const int64_t cell = k / 2;
    const int64_t v = cell / (nx - 1) * nx + cell % (nx - 1);
    const int64_t corners[2][3] = {{v, v + 1, v + nx}, {v + nx + 1, v + nx, v + 1}};
    in.Take("Face ");
    Check(in.Number() == k, "face number");
    in.Take(":");
    for (int i = 0; i < 3; ++i) {
      static constexpr std::string_view kLabels[3] = {" A:", " B:", " C:"};
      in.Take(kLabels[i]);
      const int64_t corner = in.Number();
      Check(corner < vertices, "face corner not below V");
      Check(corner == corners[k % 2][i], "face corner");
    }
    in.Line(" AB:1 BC:0 CA:1");
  }
  Check(in.at == in.end, "text after the last face");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Console.fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  scene.fd = memfd_create("scene", MFD_CLOEXEC);
  if (Console.fd < 0 || scene.fd < 0) Fail("no /dev/null or memfd");
  return 0;
}

// The first byte chooses: even, four numbers in range from the next five
// bytes, spelled in the forms of the bits above; odd, four texts separated by
// line feeds. The bytes after them fill the sample buffer, repeated.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string spelled[4];
  std::string_view texts[4];
  std::string_view fill;
  if ((data[0] & 1) == 0) {
    uint8_t b[5] = {};
    for (size_t i = 0; i < 5 && i + 1 < size; ++i) b[i] = data[i + 1];
    const int32_t values[4] = {(b[0] | (b[1] & 1) << 8) % 321, b[2] % 201, b[3] % 29 + 2,
                               b[4] % 29 + 2};
    for (int i = 0; i < 4; ++i) {
      spelled[i] = Spelled(values[i], static_cast<uint8_t>(data[0] >> (1 + i)));
      texts[i] = spelled[i];
    }
    fill = input.substr(size < 6 ? size : 6);
  } else {
    std::string_view rest = input.substr(1);
    for (std::string_view& t : texts) {
      const size_t end = rest.find('\n');
      t = rest.substr(0, end);
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    fill = rest;
  }

  const SceneParams params = CheckSceneParams(texts[0], texts[1], texts[2], texts[3]);
  const Expected expected = Expect(texts);
  Check(params.error == expected.error, "a different parameter failed");
  if (!params.error.empty()) return 0;
  const SceneGrid& grid = params.grid;
  Check(grid.sizex == expected.values[0] && params.sizey == expected.values[1] &&
            grid.stepx == expected.values[2] && grid.stepy == expected.values[3],
        "accepted values differ from the texts");
  Check(params.buffer_size == (grid.sizex + 1) * (params.sizey + 1), "buffer size");

  // Exactly the buffer's size, so that a sample read beyond it is caught.
  samples.assign(params.buffer_size, 0);
  for (size_t i = 0; i < samples.size() && !fill.empty(); ++i)
    samples[i] = static_cast<uint8_t>(fill[i % fill.size()]);

  Check(ftruncate(scene.fd, 0) == 0 && lseek(scene.fd, 0, SEEK_SET) == 0, "memfd reset");
  scene.used = 0;
  WriteScene(scene, samples.data(), grid);
  FlushTextFile(scene);
  FlushConsole();
  Check(TakeIoError() == 0, "write to the memfd failed");

  struct stat info;
  Check(fstat(scene.fd, &info) == 0, "fstat");
  text.resize(static_cast<size_t>(info.st_size));
  Check(pread(scene.fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()),
        "read back");
  CheckScene(grid, params.sizey);
  return 0;
}
