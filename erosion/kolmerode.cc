// KOLMERODE: a map eroded by water running down it and by material sliding
// down slopes steeper than its talus, the same bytes on any number of cores,
// whole or as tiles that are the same samples as the map eroded whole.
#include <malloc.h>

#include <charconv>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "erosion/erode_map.h"
#include "erosion/erode_options.h"
#include "kit/console.h"
#include "kit/fatal.h"
#include "kit/files.h"
#include "kit/format.h"
#include "kit/guard.h"
#include "kit/output_file.h"
#include "kit/progress.h"
#include "kit/runtime.h"
#include "maps/map_reader.h"
#include "world/map_jobs.h"
#include "world/map_writer.h"

namespace {

constexpr size_t kFamilyMapBytes = 320 * 200;

// The family's map: its first 64000 bytes, as every tool of the family
// reads it, in the units of the options.
Map ReadFamilyMap(const ErodeOptions& options, BlockFile& input) {
  std::string bytes;
  if (!ReadToEnd(input, bytes) || bytes.size() < kFamilyMapBytes) Fatal("Error reading input file!");
  CloseFile(input);
  DropIoError();
  Map map;
  map.width = 320;
  map.height = 200;
  map.depth = Depth::k8;
  map.samples.assign(bytes.begin(), bytes.begin() + kFamilyMapBytes);
  map.units = options.hints.units;
  return map;
}

// The input, open, read whole; the library's formats are read by name.
Map ReadInput(const ErodeOptions& options, BlockFile& input) {
  if (options.input_format == MapFormat::kKlm) return ReadFamilyMap(options, input);
  CloseFile(input);
  DropIoError();
  Map map;
  const ReadEnd end = ReadMap(options.infile, options.input_format, options.hints, map);
  if (end != ReadEnd::kRead) FailRead(end);
  return map;
}

// A tile or a block of tiles of a GeoTIFF or a mosaic reads only the
// window its erosion needs.
bool ReadsAWindow(const ErodeOptions& options) {
  return (options.output.one_tile || options.output.tile_block) &&
         (options.input_format == MapFormat::kGeoTiff || options.input_format == MapFormat::kMosaic);
}

struct Eroded {
  Plan plan;
  FixedArea heights;
};

// The input read, whole or the window that the jobs need, its maps planned,
// and their area eroded.
Eroded ReadAndErode(ErodeOptions& options, BlockFile& input, ErosionTally& tally) {
  Map map;
  int64_t map_x = 0, map_y = 0;
  int width, height;
  if (ReadsAWindow(options)) {
    CloseFile(input);
    DropIoError();
    const ReadEnd end = ReadMapSize(options.infile, width, height);
    if (end != ReadEnd::kRead) FailRead(end);
    // The jobs' places need the map's size alone; their units come with
    // the window.
    options.output.width = width;
    options.output.height = height;
    const Area window = ErosionInputArea({true, width, height}, AreaOfJobs(PlanJobs(options.output)), options.params);
    const ReadEnd read = ReadMapWindow(options.infile, static_cast<int>(window.x), static_cast<int>(window.y),
                                       static_cast<int>(window.width), static_cast<int>(window.height), map);
    if (read != ReadEnd::kRead) FailRead(read);
    map_x = window.x;
    map_y = window.y;
    // The map's north-west sample, from the window's.
    map.units.origin_x -= static_cast<double>(map_x) * map.units.cell_size;
    map.units.origin_y += static_cast<double>(map_y) * map.units.cell_size;
  } else {
    map = ReadInput(options, input);
    width = map.width;
    height = map.height;
  }
  Eroded eroded{PlanErosion(options, width, height, map.depth, map.units), {}};
  const ErosionWorld world{true, width, height};
  const Area area = AreaOfJobs(eroded.plan.jobs);
  const double cell_size = map.units.cell_size;
  Progress progress = StartProgress(DropletsOfArea(world, area, options.params), "droplets");
  const ErosionEnd end = ErodeArea(std::move(map), map_x, map_y, world, area, cell_size, options.params,
                                   eroded.plan.options.threads, progress, tally, eroded.heights);
  EndProgress(progress);
  CheckBreak();
  if (end != ErosionEnd::kDone) Fatal("Not enough memory!");
  return eroded;
}

void WriteVolume(std::string_view label, int64_t fixed, double cell_size) {
  WriteText(Console, label, 0);
  char text[32];
  const double cubic_metres = static_cast<double>(fixed) / kFixedUnitsPerMetre * cell_size * cell_size;
  const auto end = std::to_chars(text, text + sizeof text, cubic_metres, std::chars_format::fixed, 0);
  WriteText(Console, std::string_view(text, static_cast<size_t>(end.ptr - text)), 0);
  WriteText(Console, " m3", 0);
  WriteLineEnd(Console);
}

void Report(const ErosionTally& tally, double cell_size) {
  WriteText(Console, "Droplets: ", 0);
  WriteText(Console, std::to_string(tally.droplets), 0);
  WriteLineEnd(Console);
  WriteVolume("Material moved: ", tally.moved.taken, cell_size);
  WriteVolume("Carried off the edge: ", tally.moved.lost, cell_size);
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
    ErodeOptions options = CheckErodeOptions(ParseErodeOptions(argc, argv));
    // The input is opened and the outputs guarded before the input is read,
    // as the family does; an output that is the input is replaced only once
    // the eroded map is written whole.
    BlockFile input;
    OpenInput(input, options.infile);
    GuardOutputs(Plan{options.output, PlanJobs(options.output)});
    ErosionTally tally;
    const Eroded eroded = ReadAndErode(options, input, tally);
    Source source;
    source.eroded = &eroded.heights;
    WriteJobs(eroded.plan, source);
    WriteMosaic(eroded.plan.options);
    Report(tally, eroded.plan.options.units.cell_size);
  } catch (const std::bad_alloc&) {
    Fatal("Not enough memory!");
  }
  EndTool(kExitNormal);
}
