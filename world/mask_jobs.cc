/*
 * Writes the masks of an eroded map as maps of their own, through the same jobs as the heights.
 * MaskPlan derives a complete plan for each mask, and the name lists, the checks, the writing and
 * the taking back build on it. WriteMasks first takes the masks' folder for this run, then works
 * out the drainage, then makes and writes the masks one after another. What the run creates is
 * noted in MaskFolders, from which TakeBackMasks knows what to remove after a failure.
 */
#include "world/mask_jobs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdint>
#include <new>
#include <string>

#include "kit/break_request.h"
#include "kit/output_file.h"
#include "maps/map_formats.h"
#include "maps/tile_block.h"
#include "world/map_jobs.h"

// Masks need the whole map eroded, even where the jobs cover less: WriteMasks asserts that both
// areas start at 0, 0 and have the options' size.
Area ErodedArea(const Options& options, const std::vector<Job>& jobs) {
  if (options.masks.empty()) return AreaOfJobs(jobs);
  return {0, 0, options.width, options.height};
}

Depth MaskDepth(const Options& options) {
  if (options.depth != Depth::k32f) return options.depth;
  int width, height;
  MapSize(options, width, height);
  // A float map's masks are 16-bit where the format can hold a map of this size at that depth, and
  // floats otherwise.
  return FitProblem(options.format, Depth::k16, width, height).empty() ? Depth::k16 : Depth::k32f;
}

Plan MaskPlan(const Plan& plan, Mask mask) {
  assert(!plan.options.masks.empty());
  Options options = plan.options;
  const std::string name(MaskName(mask));
  // For a block, outfile names a folder, so it gets no file ending.
  options.outfile =
      InFolder(plan.options.masks, options.tiles.block ? name : name + std::string(EndingOf(options.format)));
  options.depth = MaskDepth(plan.options);
  options.depth_given = true;
  // A sample is its own value: a band's scale of 1, no holes.
  options.units.low = 0;
  // This must follow the setting of the mask's own depth, which may differ from the map's.
  options.units.high = options.depth == Depth::k32f ? 1 : DepthTop(options.depth);
  options.units.has_nodata = false;
  options.masks.clear();
  return {options, PlanJobs(options)};
}

std::vector<std::string> MaskOutputNames(const Plan& plan) {
  std::vector<std::string> names;
  if (plan.options.masks.empty()) return names;
  for (const Mask mask : kMasks) {
    const std::vector<std::string> files = OutputNames(MaskPlan(plan, mask));
    names.insert(names.end(), files.begin(), files.end());
  }
  return names;
}

std::string_view MasksProblem(const Plan& plan) {
  const std::string& folder = plan.options.masks;
  if (folder.empty()) return {};
  if (!MayHoldBlock(folder)) return JobEndMessage(JobEnd::kCannotOpen);
  // A DIR still to be made holds nothing in the way.
  struct stat info;
  if (stat(folder.c_str(), &info) != 0) return {};
  for (const Mask mask : kMasks)
    if (const std::string_view problem = OutputsProblem(MaskPlan(plan, mask)); !problem.empty()) return problem;
  return {};
}

std::vector<std::string> OutputNamesWithMasks(const Plan& plan) {
  std::vector<std::string> names = OutputNames(plan);
  const std::vector<std::string> masks = MaskOutputNames(plan);
  names.insert(names.end(), masks.begin(), masks.end());
  return names;
}

std::string_view OutputsWithMasksProblem(const Plan& plan) {
  const std::string_view problem = OutputsProblem(plan);
  return problem.empty() ? MasksProblem(plan) : problem;
}

namespace {

JobEnd OfWork(WorkEnd end) {
  switch (end) {
    case WorkEnd::kDone:
      return JobEnd::kDone;
    case WorkEnd::kOutOfMemory:
      return JobEnd::kOutOfMemory;
    case WorkEnd::kStopped:
    case WorkEnd::kRefused:
      break;
  }
  return JobEnd::kStopped;
}

// A mask's samples as heights that the writer turns back into them: each
// the depth's sample in fixed units, for 32f 0 to 1 in 1/4096.
void FixedOfMask(const std::vector<uint16_t>& mask, Depth depth, FixedArea& fixed) {
  constexpr int64_t kUnit = static_cast<int64_t>(kFixedUnitsPerMetre);
  fixed.heights.resize(mask.size());
  for (size_t i = 0; i < mask.size(); ++i) {
    const int64_t sample = mask[i];
    // The divisions round to the nearest by adding half of kMaskTop. A sample of kMaskTop gives
    // 255 at 8 bits, stored as 255 * 4096 = 1044480, and 4096, which is 1, for floats. The largest
    // 16-bit value, 65535 * 4096 = 268431360, still fits in 32 bits.
    const int64_t value = depth == Depth::k16  ? sample * kUnit
                          : depth == Depth::k8 ? (sample * 255 + kMaskTop / 2) / kMaskTop * kUnit
                                               : (sample * kUnit + kMaskTop / 2) / kMaskTop;
    fixed.heights[i] = static_cast<int32_t>(value);
  }
}

JobEnd WriteEachMask(const Plan& plan, const MaskInput& input, MaskFolders& made) {
  FixedArea fixed{{0, 0, input.width, input.height}, {}};
  std::vector<uint16_t> samples;
  for (const Mask mask : kMasks) {
    if (const JobEnd end = OfWork(MakeMask(mask, input, plan.options.threads, samples)); end != JobEnd::kDone)
      return end;
    const Plan mask_plan = MaskPlan(plan, mask);
    FixedOfMask(samples, mask_plan.options.depth, fixed);
    if (mask_plan.options.tiles.block) {
      const FolderEnd folder = MakeBlockFolder(mask_plan.options.outfile);
      if (folder == FolderEnd::kFailed) return JobEnd::kCannotOpen;
      if (folder == FolderEnd::kMade) made.blocks.push_back(mask_plan.options.outfile);
    }
    for (const std::string& name : OutputNames(mask_plan)) {
      struct stat info;
      // Names are noted before the writing, so a run that fails partway can still remove them. A
      // file that was there before is not noted and stays. lstat also finds a link whose target is
      // missing, which stat would report as absent.
      if (lstat(name.c_str(), &info) != 0) made.files.push_back(name);
    }
    Source source;
    // With no grown map set, MakeSamples reads the mask as eroded heights. The source only points
    // at fixed, which must not change until the jobs are written.
    source.eroded = &fixed;
    Limits limits;
    if (const JobEnd end = WriteJobs(mask_plan, source, limits); end != JobEnd::kDone) return end;
    if (const JobEnd end = WriteMosaic(mask_plan.options); end != JobEnd::kDone) return end;
  }
  return JobEnd::kDone;
}

// DIR, made when missing, taken for this run: a DIR that another run took
// back while this one waited for its turn is made again.
JobEnd TakeMaskFolder(const std::string& folder, MaskFolders& made) {
  for (;;) {
    const FolderEnd end = MakeBlockFolder(folder);
    if (end == FolderEnd::kFailed) return JobEnd::kCannotOpen;
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) continue;
    if (fd < 0) return JobEnd::kCannotOpen;
    if (!TakeForWriting(fd)) {
      close(fd);
      return BreakRequest != kNoBreak ? JobEnd::kStopped : JobEnd::kCannotOpen;
    }
    struct stat held, named;
    // The name may have been removed and made anew while this run waited, leaving the descriptor
    // on a folder that is no longer there. Only the same device and inode show that the folder
    // held is the one named; otherwise the loop starts over.
    if (fstat(fd, &held) == 0 && stat(folder.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      // The descriptor now belongs to made, whose destructor closes it, so it stays open after
      // WriteMasks returns and while masks are taken back.
      made.turn = fd;
      made.folder = end == FolderEnd::kMade;
      return JobEnd::kDone;
    }
    close(fd);
  }
}

}  // namespace

MaskFolders::~MaskFolders() {
  if (turn >= 0) close(turn);
}

JobEnd WriteMasks(const Plan& plan, const FixedArea& before, const FixedArea& after, MaskFolders& made) {
  const Options& options = plan.options;
  assert(!options.masks.empty());
  assert(before.area.x == 0 && before.area.y == 0 && before.area.width == options.width &&
         before.area.height == options.height);
  assert(after.area.x == 0 && after.area.y == 0 && after.area.width == options.width &&
         after.area.height == options.height);
  JobEnd end = TakeMaskFolder(options.masks, made);
  if (end != JobEnd::kDone) return end;
  try {
    MaskInput input{before.heights.data(), after.heights.data(), options.width, options.height,
                    {options.units.cell_size, RowSpacing(options.units)}, nullptr};
    std::vector<uint32_t> drainage;
    end = OfWork(MaskDrainage(input, options.threads, drainage));
    // Set only once MaskDrainage has filled the vector, as growing it can move its data.
    input.drainage = drainage.data();
    if (end == JobEnd::kDone) end = WriteEachMask(plan, input, made);
  } catch (const std::bad_alloc&) {
    // Caught here rather than passed on, so that the masks already written are still taken back
    // below.
    end = JobEnd::kOutOfMemory;
  }
  if (end != JobEnd::kDone) TakeBackMasks(plan, made);
  return end;
}

void TakeBackMasks(const Plan& plan, const MaskFolders& made) {
  if (plan.options.masks.empty()) return;
  for (const std::string& name : made.files) unlink(name.c_str());
  // The block folders are noted by name alone, so each is matched to its mask's plan to learn
  // which files belong in it.
  for (const Mask mask : kMasks) {
    const Plan mask_plan = MaskPlan(plan, mask);
    for (const std::string& block : made.blocks)
      if (block == mask_plan.options.outfile) TakeBackBlockFolder(block, OutputNames(mask_plan));
  }
  if (!made.folder) return;
  std::vector<std::string> names = MaskOutputNames(plan);
  // The masks' outfiles are listed too, since in a block they are folders inside DIR and not among
  // the output files.
  for (const Mask mask : kMasks) names.push_back(MaskPlan(plan, mask).options.outfile);
  TakeBackBlockFolder(plan.options.masks, names);
}
