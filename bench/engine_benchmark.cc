// The engines of the three tools timed alone, without the process around
// them: the landscape, the smoothing and the scene writer.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "converter/scene.h"
#include "generator/landscape.h"
#include "kit/console.h"
#include "kit/files.h"
#include "kit/plane.h"
#include "smoother/smooth.h"

namespace {

TextFile scene;
uint8_t height_map[kMapBytes];

void GenerateUsageExample() {
  SetVideoMode(kGraphicsMode);
  SetParams(20, 6, 128);
  GenerateLandscape();
}

void BM_GenerateLandscape(benchmark::State& state) {
  for (auto _ : state) {
    GenerateUsageExample();
    benchmark::DoNotOptimize(Plane);
  }
  state.counters["draws"] = LastLandscapeCounts.draws;
}
BENCHMARK(BM_GenerateLandscape)->Unit(benchmark::kMicrosecond);

void BM_SmoothPlane(benchmark::State& state) {
  GenerateUsageExample();
  std::memcpy(height_map, Plane, kMapBytes);
  for (auto _ : state) {
    // The tool smooths a freshly read map whose off-screen bytes are zero.
    state.PauseTiming();
    std::memset(Plane, 0, sizeof Plane);
    std::memcpy(Plane, height_map, kMapBytes);
    state.ResumeTiming();
    SmoothPlane();
    benchmark::DoNotOptimize(Plane);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kMapBytes);
}
BENCHMARK(BM_SmoothPlane)->Unit(benchmark::kMicrosecond);

// Arguments: step (both ways, over sizex 319 and sizey 199) and whether the
// scene goes into a file (1) or into /dev/null (0). The progress display
// always goes into /dev/null, off a terminal.
void BM_WriteScene(benchmark::State& state) {
  const auto step = static_cast<int32_t>(state.range(0));
  const bool into_file = state.range(1) != 0;
  const SceneGrid grid{319, step, step, 320 / step, 200 / step};
  GenerateUsageExample();

  char folder[] = "/tmp/kolm_bench_XXXXXX";
  if (mkdtemp(folder) == nullptr) {
    state.SkipWithError("no scratch folder");
    return;
  }
  const std::string name = into_file ? std::string(folder) + "/surface1.asc" : "/dev/null";
  const int console_fd = open("/dev/null", O_WRONLY);
  Console.fd = console_fd;
  Console.used = 0;

  int64_t bytes = 0;
  for (auto _ : state) {
    // Each run makes a new file, as a run of the tool after its prompt does.
    if (into_file) {
      state.PauseTiming();
      unlink(name.c_str());
      state.ResumeTiming();
    }
    CreateTextFile(scene, name);
    WriteScene(scene, Plane, grid);
    CloseTextFile(scene);
    FlushConsole();
    if (TakeIoError() != 0) {
      state.SkipWithError("scene not written");
      break;
    }
  }
  if (into_file) {
    struct stat written;
    if (stat(name.c_str(), &written) == 0) bytes = written.st_size;
    unlink(name.c_str());
  }
  rmdir(folder);
  close(console_fd);
  Console.fd = -1;
  if (into_file) state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
  state.counters["vertices"] = VertexCount(grid);
  state.counters["faces"] = FaceCount(grid);
}
BENCHMARK(BM_WriteScene)
    ->ArgNames({"step", "file"})
    ->Args({10, 0})
    ->Args({10, 1})
    ->Args({2, 0})
    ->Args({2, 1})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
