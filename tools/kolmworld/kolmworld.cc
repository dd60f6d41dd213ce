// KOLMWORLD: height maps of any size and depth, by fractal noise on every
// core or by the family's midpoint displacement, as one file or as tiles of
// a world that share their edge samples.
#include <malloc.h>

#include <cstdint>
#include <charconv>
#include <new>
#include <string_view>

#include "kit/console.h"
#include "kit/fatal.h"
#include "kit/format.h"
#include "kit/progress.h"
#include "kit/runtime.h"
#include "maps/map_file.h"
#include "world/map_jobs.h"
#include "world/map_writer.h"
#include "tools/kolmworld/world_options.h"

namespace {

void WriteLimit(std::string_view label, double value, Depth depth) {
  WriteText(Console, label, 0);
  char text[32];
  const auto end = depth == Depth::k32f
                       ? std::to_chars(text, text + sizeof text, static_cast<float>(value))
                       : std::to_chars(text, text + sizeof text, static_cast<int64_t>(value));
  WriteText(Console, std::string_view(text, static_cast<size_t>(end.ptr - text)), 0);
  WriteLineEnd(Console);
}

void ReportLimits(const Limits& limits, Depth depth) {
  WriteLimit("Landscape Upper Limit: ", limits.highest, depth);
  WriteLimit("Landscape Lower Limit: ", limits.lowest, depth);
}

}  // namespace

int main(int argc, char** argv) {
  StartTool(argc, argv);
  // Memory that cannot be had is a failure the tool reports, on any thread.
  std::set_new_handler(nullptr);
  // The workers allocate once and keep it; an arena a thread would reserve
  // 64 MiB of address space each, which a limited one (ulimit -v) lacks.
  mallopt(M_ARENA_MAX, 1);
  try {
    const Options options = CheckOptions(ParseOptions(argc, argv));
    const Plan plan{options, PlanJobs(options)};
    GuardOutputs(plan);
    bool out_of_memory = false;
    Source source = MakeSource(plan, out_of_memory);
    if (out_of_memory) Fatal("Not enough memory!");
    FixedArea eroded;
    if (options.erode) {
      const Area area = AreaOfJobs(plan.jobs);
      Progress progress =
          StartProgress(DropletsOfArea(ErodedWorld(options), area, options.erosion), "droplets");
      const ErosionEnd end = ErodeNoise(plan, source, progress, eroded);
      EndProgress(progress);
      CheckBreak();
      if (end != ErosionEnd::kDone) Fatal("Not enough memory!");
      source.eroded = &eroded;
    }
    const Limits limits = WriteJobs(plan, source);
    WriteMosaic(plan.options);
    ReportLimits(limits, plan.options.depth);
  } catch (const std::bad_alloc&) {
    Fatal("Not enough memory!");
  }
  EndTool(kExitNormal);
}
