// The landscape model's stages timed on a map: each step's uplift, flow
// graph with its drainage, rivers and hillslopes, summed over the steps, for one
// number of threads. Usage: landscape_stages MAP [THREADS] [YEARS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "erosion/erode_map.h"
#include "erosion/landscape_model.h"
#include "maps/map_file.h"
#include "maps/map_reader.h"

// Reads the map, converts its heights to fixed point, runs EvolveLandscape once over the whole
// area and prints the wall time of that call beside the stage times it reports through its last
// argument. Bad usage, an unreadable map or an unfinished run ends with status 1 and no timing
// line.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: landscape_stages MAP [THREADS] [YEARS]\n");
    return 1;
  }
  MapFormat format;
  Map map;
  if (!FormatFromName(argv[1], format) || ReadMap(argv[1], format, {}, map) != ReadEnd::kRead) {
    std::fprintf(stderr, "landscape_stages: cannot read %s\n", argv[1]);
    return 1;
  }
  const int threads = argc > 2 ? std::atoi(argv[2]) : 1;
  LandscapeParams params;
  if (argc > 3) params.years = std::atof(argv[3]);
  // Both sides are widened before the multiplication, so the sample count of a large map cannot
  // overflow int.
  std::vector<int32_t> heights(static_cast<size_t>(map.width) * static_cast<size_t>(map.height));
  FixedOfArea(map, 0, 0, {0, 0, map.width, map.height}, heights.data());
  const CellSpacing cell{map.units.cell_size, RowSpacing(map.units)};
  Progress progress;
  LandscapeTally tally;
  LandscapeTimes times;
  // The clock starts after reading and conversion, so neither counts towards "all"; being steady,
  // it ignores changes to the system time.
  const auto start = std::chrono::steady_clock::now();
  if (EvolveLandscape(heights, map.width, map.height, cell, params, threads, progress, tally, &times) !=
      WorkEnd::kDone) {
    std::fprintf(stderr, "landscape_stages: the model did not finish\n");
    return 1;
  }
  const double all = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%dx%d threads %d steps %d: all %.2f s, uplift %.2f, route %.2f, rivers %.2f, "
              "hillslopes %.2f\n",
              map.width, map.height, threads, LandscapeSteps(params), all, times.uplift, times.route,
              times.rivers, times.hillslopes);
  return 0;
}
