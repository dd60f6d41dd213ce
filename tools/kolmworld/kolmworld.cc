// KOLMWORLD: height maps of any size and depth, by fractal noise on every
// core or by the family's midpoint displacement, as one file or as tiles of
// a world that share their edge samples.
#include <cstdint>
#include <charconv>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "kit/console.h"
#include "kit/fatal.h"
#include "kit/format.h"
#include "kit/guard.h"
#include "kit/progress.h"
#include "kit/runtime.h"
#include "maps/map_file.h"
#include "world/map_jobs.h"
#include "world/map_writer.h"
#include "world/mask_jobs.h"
#include "world/noise_erosion.h"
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
  UseWorkerMemory();
  try {
    WorldCommand command = ParseOptions(argc, argv);
    ShowUsageIfAsked(command.usage, WorldUsage());
    if (command.error.empty()) command.error = CheckOptions(command.options);
    if (!command.error.empty()) Fatal(command.error);
    const Options& options = command.options;
    const Plan plan{options, PlanJobs(options)};
    if (const std::string_view problem = OutputsWithMasksProblem(plan); !problem.empty()) Fatal(problem);
    GuardOutputs(OutputNamesWithMasks(plan));
    Source source = MakeSource(plan);
    FixedArea eroded;
    if (options.erode) {
      const Area area = ErodedArea(options, plan.jobs);
      Progress progress =
          StartProgress(ErosionWorkOfArea(ErodedWorld(options), area, options.erosion), ErosionWorkUnits(options.erosion));
      const ErosionEnd end = ErodeNoise(plan, source, progress, eroded);
      EndProgress(progress);
      CheckBreak();
      if (end != ErosionEnd::kDone) Fatal(ErosionEndMessage(end));
      source.eroded = &eroded;
    }
    // The masks go first: a map that fails then takes them back.
    MaskFolders made;
    if (!options.masks.empty())
      if (const JobEnd end = WriteMasks(plan, NoiseHeights(plan, source, eroded.area), eroded, made);
          end != JobEnd::kDone) {
        if (end != JobEnd::kCannotOpen) CheckBreak();
        Fatal(JobEndMessage(end));
      }
    Limits limits;
    if (const JobEnd end = WriteJobs(plan, source, limits); end != JobEnd::kDone) {
      TakeBackMasks(plan, made);
      // A map begun and not ended whole ends as the break that stopped it.
      if (end != JobEnd::kCannotOpen) CheckBreak();
      Fatal(JobEndMessage(end));
    }
    if (const JobEnd end = WriteMosaic(plan.options); end != JobEnd::kDone) {
      TakeBackMasks(plan, made);
      Fatal(JobEndMessage(end));
    }
    ReportLimits(limits, plan.options.depth);
  } catch (const std::bad_alloc&) {
    Fatal("Not enough memory!");
  }
  EndTool(kExitNormal);
}
