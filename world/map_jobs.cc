#include "world/map_jobs.h"

#include <unistd.h>

#include <cassert>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "kit/break_request.h"
#include "kit/console.h"
#include "kit/files.h"
#include "kit/output_file.h"
#include "kit/progress.h"
#include "maps/tile_block.h"

std::vector<std::string> OutputNames(const Plan& plan) {
  std::vector<std::string> names;
  for (const Job& job : plan.jobs) {
    names.push_back(job.name);
    if (!job.world_file.empty()) names.push_back(job.world_file);
  }
  if (plan.options.tiles.block) names.push_back(MosaicName(plan.options));
  return names;
}

// A block's folder is made only when its first tile is written, so that a
// run that fails before leaves none.
std::string_view OutputsProblem(const Plan& plan) {
  const std::string_view problem = JobEndMessage(JobEnd::kCannotOpen);
  const Options& options = plan.options;
  if (options.tiles.block && !MayHoldBlock(options.outfile)) return problem;
  // The console's text would go into the map.
  for (const std::string& name : OutputNames(plan))
    if (IsStandardOutput(name)) return problem;
  return {};
}

namespace {

// The job's map into its open output: a GeoTIFF or an EXR by the temporary
// file's name, which GDAL or OpenEXR opens itself, any other format into the
// descriptor.
JobEnd WriteOutput(const Plan& plan, const Source& source, const Job& job, OutputFile& file, Progress& progress,
                   Limits& limits) {
  if (!WritesByName(job.format)) return WriteMap(plan, source, job, file.fd, job.name, 0, progress, limits);
  close(file.fd);
  file.fd = -1;
  if (job.format == MapFormat::kExr)
    return WriteMap(plan, source, job, -1, file.temp_name, plan.options.threads, progress, limits);
  return WriteGeoTiff(plan, source, job, file.temp_name, progress, limits);
}

// A run that does not end whole takes back the block's folder it made,
// with the tiles it has put there, unless something else has come into
// it since.
void TakeBackFolder(const Plan& plan, bool made_folder) {
  if (made_folder) TakeBackBlockFolder(plan.options.outfile, OutputNames(plan));
}

// A map that did not end whole: what was written goes, with the block's
// folder this run made.
void AbandonJob(const Plan& plan, bool made_folder, OutputFile& file, Progress& progress) {
  EndProgress(progress);
  AbandonOutput(file);
  TakeBackFolder(plan, made_folder);
  DropIoError();
}

// One map into its file, put in place whole once written; one that does
// not end whole ends the progress and takes back what the run wrote.
JobEnd WriteJob(const Plan& plan, bool made_folder, const Source& source, const Job& job, Progress& progress,
                Limits& limits) {
  OutputFile file;
  // The open of a FIFO waits for its reader: the answer is shown first.
  FlushConsole();
  if (!BeginOutput(file, job.name, WritesByName(job.format))) {
    EndProgress(progress);
    TakeBackFolder(plan, made_folder);
    return JobEnd::kCannotOpen;
  }
  JobEnd end = WriteOutput(plan, source, job, file, progress, limits);
  // The world file first, so that a tile never stands without it.
  if (end == JobEnd::kDone && !job.world_file.empty() &&
      !WriteWholeOutput(job.world_file, PlacementText(job.format, job.width, job.height, job.origin_x, job.origin_y,
                                                      plan.options.units)))
    end = BreakRequest ? JobEnd::kStopped : JobEnd::kWriteFailed;
  if (end == JobEnd::kDone && !CommitOutput(file)) end = BreakRequest ? JobEnd::kStopped : JobEnd::kWriteFailed;
  if (end != JobEnd::kDone) AbandonJob(plan, made_folder, file, progress);
  return end;
}

}  // namespace

JobEnd WriteJobs(const Plan& plan, const Source& source, Limits& limits) {
  assert(!plan.jobs.empty());
  uint64_t total = 0;
  for (const Job& job : plan.jobs) total += static_cast<uint64_t>(job.width) * static_cast<uint64_t>(job.height);
  const FolderEnd folder = plan.options.tiles.block ? MakeBlockFolder(plan.options.outfile) : FolderEnd::kThere;
  if (folder == FolderEnd::kFailed) return JobEnd::kCannotOpen;
  const bool made_folder = folder == FolderEnd::kMade;
  Progress progress = StartProgress(total, "samples");
  try {
    for (const Job& job : plan.jobs)
      if (const JobEnd end = WriteJob(plan, made_folder, source, job, progress, limits); end != JobEnd::kDone)
        return end;
  } catch (const std::bad_alloc&) {
    EndProgress(progress);
    TakeBackFolder(plan, made_folder);
    throw;
  }
  EndProgress(progress);
  // A break that came as the last map was put in place ends the run before
  // the mosaic.
  if (BreakRequest) {
    TakeBackFolder(plan, made_folder);
    return JobEnd::kStopped;
  }
  return JobEnd::kDone;
}

JobEnd WriteMosaic(const Options& options) {
  if (!options.tiles.block) return JobEnd::kDone;
  return WriteWholeOutput(MosaicName(options), MosaicOf(options)) ? JobEnd::kDone : JobEnd::kWriteFailed;
}
