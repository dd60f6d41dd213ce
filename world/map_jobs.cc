#include "world/map_jobs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "kit/console.h"
#include "kit/fatal.h"
#include "kit/files.h"
#include "kit/guard.h"
#include "kit/output_file.h"
#include "kit/progress.h"
#include "kit/runtime.h"

// The folder of a block of tiles is made when missing; then every file is
// guarded before the first is created.
void GuardOutputs(const Plan& plan) {
  const Options& options = plan.options;
  if (options.tile_block) {
    struct stat info;
    if (stat(options.outfile.c_str(), &info) != 0) {
      if (mkdir(options.outfile.c_str(), 0777) != 0) Fatal("Error opening output file!");
    } else if (!S_ISDIR(info.st_mode)) {
      Fatal("Error opening output file!");
    }
  }
  std::vector<std::string> names;
  for (const Job& job : plan.jobs) {
    names.push_back(job.name);
    if (!job.world_file.empty()) names.push_back(job.world_file);
  }
  if (options.tile_block) names.push_back(MosaicName(options));
  // The console's text would go into the map.
  for (const std::string& name : names)
    if (IsStandardOutput(name)) Fatal("Error opening output file!");
  for (const std::string& name : names) {
    GuardOutput(name);
    if (!MayReplace(name)) Fatal("Error opening output file!");
  }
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

// A map that did not end whole: what was written goes, and the tool ends
// with the break or the line that says why.
[[noreturn]] void FailJob(JobEnd end, OutputFile& file, Progress& progress) {
  EndProgress(progress);
  AbandonOutput(file);
  DropIoError();
  CheckBreak();
  Fatal(end == JobEnd::kOutOfMemory ? "Not enough memory!" : "Error writing output file!");
}

// One map into its file, put in place whole once written.
void WriteJob(const Plan& plan, const Source& source, const Job& job, Progress& progress, Limits& limits) {
  OutputFile file;
  // The open of a FIFO waits for its reader: the answer is shown first.
  FlushConsole();
  if (!BeginOutput(file, job.name, WritesByName(job.format))) {
    EndProgress(progress);
    Fatal("Error opening output file!");
  }
  JobEnd end = WriteOutput(plan, source, job, file, progress, limits);
  // The world file first, so that a tile never stands without it.
  if (end == JobEnd::kDone && !job.world_file.empty() &&
      !WriteWholeOutput(job.world_file, PlacementText(job.format, job.width, job.height, job.origin_x, job.origin_y,
                                                      plan.options.units)))
    end = BreakRequest ? JobEnd::kStopped : JobEnd::kWriteFailed;
  if (end == JobEnd::kDone && !CommitOutput(file)) end = BreakRequest ? JobEnd::kStopped : JobEnd::kWriteFailed;
  if (end != JobEnd::kDone) FailJob(end, file, progress);
}

}  // namespace

Limits WriteJobs(const Plan& plan, const Source& source) {
  uint64_t total = 0;
  for (const Job& job : plan.jobs) total += static_cast<uint64_t>(job.width) * static_cast<uint64_t>(job.height);
  Progress progress = StartProgress(total, "samples");
  Limits limits;
  for (const Job& job : plan.jobs) WriteJob(plan, source, job, progress, limits);
  EndProgress(progress);
  return limits;
}

void WriteMosaic(const Options& options) {
  if (!options.tile_block) return;
  if (!WriteWholeOutput(MosaicName(options), MosaicOf(options))) Fatal("Error writing output file!");
}

