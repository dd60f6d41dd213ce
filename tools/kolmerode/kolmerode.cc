// KOLMERODE: a map eroded by water running down it and by material sliding
// down slopes steeper than its talus, the same bytes on any number of cores,
// whole or as tiles that are the same samples as the map eroded whole.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "erosion/erode_map.h"
#include "erosion/erosion_options.h"
#include "tools/kolmerode/erode_options.h"
#include "kit/console.h"
#include "kit/fatal.h"
#include "kit/files.h"
#include "kit/format.h"
#include "kit/guard.h"
#include "kit/output_file.h"
#include "kit/plane.h"
#include "kit/progress.h"
#include "kit/runtime.h"
#include "maps/map_reader.h"
#include "world/map_jobs.h"
#include "world/map_writer.h"
#include "world/mask_jobs.h"

namespace {

// The family's map: its first 64000 bytes, as every tool of the family
// reads it, in the units of the options.
Map ReadFamilyMap(const ErodeOptions& options, BlockFile& input) {
  std::string bytes;
  if (!ReadToEnd(input, bytes) || bytes.size() < kMapBytes) Fatal("Error reading input file!");
  CloseFile(input);
  DropIoError();
  return FamilyMap(reinterpret_cast<const uint8_t*>(bytes.data()), options.hints.units);
}

// The input, open, read whole; the library's formats are read by name, the
// open input kept open meanwhile, so that a FIFO's writer always has a
// reader.
Map ReadInput(const ErodeOptions& options, BlockFile& input) {
  if (options.input_format == MapFormat::kKlm) return ReadFamilyMap(options, input);
  Map map;
  const ReadEnd end = ReadMap(options.infile, options.input_format, options.hints, map);
  CloseFile(input);
  DropIoError();
  if (end != ReadEnd::kRead) Fatal(ReadEndMessage(end));
  return map;
}

// A GeoTIFF, a mosaic or a raw map in a regular file is read in bands of
// rows, each taken into the heights before the next is read, so that the
// map is never held twice; a tile or a block of tiles reads only the rows
// (of a GeoTIFF or a mosaic, the window) its erosion needs. False when the
// map is read whole.
bool MapSizeForBands(const ErodeOptions& options, int& width, int& height) {
  ReadEnd end;
  if (ReadsWindows(options.input_format)) {
    end = ReadMapSize(options.infile, width, height);
  } else if (options.input_format == MapFormat::kRaw16) {
    end = RawMapSize(options.infile, options.hints, width, height);
    if (end == ReadEnd::kCannotOpen) return false;
  } else {
    return false;
  }
  if (end != ReadEnd::kRead) Fatal(ReadEndMessage(end));
  return true;
}

constexpr int kBandRows = 256;

struct Eroded {
  Plan plan;
  FixedArea heights;
  FixedArea before;  // with masks: the whole map's heights as read
};

// The heights of the window, band by band, with the map's units (their
// origin the map's north-west sample).
FixedArea ReadHeightsInBands(const ErodeOptions& options, int width, const Area& window, Depth& depth,
                             MapUnits& units) {
  FixedArea heights{window, std::vector<int32_t>(static_cast<size_t>(window.width * window.height))};
  const bool raw = options.input_format == MapFormat::kRaw16;
  for (int64_t row = 0; row < window.height; row += kBandRows) {
    Map band;
    const Area rows{window.x, window.y + row, window.width, std::min<int64_t>(kBandRows, window.height - row)};
    const ReadEnd end =
        raw ? ReadRawRows(options.infile, width, static_cast<int>(rows.y), static_cast<int>(rows.height),
                          options.hints, band)
            : ReadMapWindow(options.infile, static_cast<int>(rows.x), static_cast<int>(rows.y),
                            static_cast<int>(rows.width), static_cast<int>(rows.height), band);
    if (end != ReadEnd::kRead) Fatal(ReadEndMessage(end));
    FixedOfArea(band, raw ? 0 : rows.x, rows.y, rows, heights.heights.data() + static_cast<size_t>(row * window.width));
    if (row == 0) {
      depth = band.depth;
      units = band.units;
      if (!raw) {
        units.origin_x -= static_cast<double>(rows.x) * units.cell_size;
        units.origin_y += static_cast<double>(rows.y) * RowSpacing(units);
      }
    }
  }
  return heights;
}

// The samples the erosion of the jobs reads, sized before its blocks are
// counted: a map or a window larger than the reader holds is refused as
// the reader refuses it, before anything is allocated for it.
Area InputWindow(const ErodeOptions& options, int width, int height) {
  if (const std::string_view problem = TilesOutsideProblem(options.output, width, height); !problem.empty())
    Fatal(problem);
  const Area area = ErodedArea(options.output, PlanJobs(options.output));
  if (!ReadableSides(area.width, area.height)) Fatal(ReadEndMessage(ReadEnd::kDamaged));
  const Area window = ErosionInputArea({true, width, height}, area, options.params);
  if (!ReadableSides(window.width, window.height)) Fatal(ReadEndMessage(ReadEnd::kDamaged));
  if (const std::string_view problem = ErosionSizeProblem(options.params, width, height); !problem.empty())
    Fatal(problem);
  return window;
}

// The input read, whole or the window that the jobs need, its maps planned,
// and their area eroded.
Eroded ReadAndErode(ErodeOptions& options, BlockFile& input, ErosionTally& tally) {
  FixedArea heights;
  Depth depth = Depth::k16;
  MapUnits units;
  int width = 0, height = 0;
  if (MapSizeForBands(options, width, height)) {
    CloseFile(input);
    DropIoError();
    // The jobs' places need the map's size alone.
    options.output.width = width;
    options.output.height = height;
    heights = ReadHeightsInBands(options, width, InputWindow(options, width, height), depth, units);
  } else {
    Map map = ReadInput(options, input);
    width = map.width;
    height = map.height;
    if (const std::string_view problem = ErosionSizeProblem(options.params, width, height); !problem.empty())
      Fatal(problem);
    depth = map.depth;
    units = map.units;
    const Area whole{0, 0, width, height};
    heights = FixedArea{whole, std::vector<int32_t>(map.samples.size() / SampleBytes(depth))};
    FixedOfArea(map, 0, 0, whole, heights.heights.data());
  }
  Eroded eroded;
  if (const std::string_view problem = PlanErosion(options, width, height, units, eroded.plan); !problem.empty())
    Fatal(problem);
  const ErosionWorld world{true, width, height};
  const Area area = ErodedArea(eroded.plan.options, eroded.plan.jobs);
  // A whole map's heights are those the erosion reads; of a tile's window
  // only the part the jobs need.
  const Area needed = ErosionInputArea(world, area, options.params);
  if (needed.x != heights.area.x || needed.y != heights.area.y || needed.width != heights.area.width ||
      needed.height != heights.area.height)
    heights = CutHeights(std::move(heights), needed);
  if (!options.output.masks.empty()) eroded.before = CutHeights(heights, area);
  Progress progress = StartProgress(ErosionWorkOfArea(world, area, options.params), ErosionWorkUnits(options.params));
  const ErosionEnd end = ErodeHeights(std::move(heights), world, area, {units.cell_size, RowSpacing(units)}, options.params,
                                      eroded.plan.options.threads, progress, tally, eroded.heights);
  EndProgress(progress);
  CheckBreak();
  if (end != ErosionEnd::kDone) Fatal(ErosionEndMessage(end));
  return eroded;
}

void WriteVolume(std::string_view label, int64_t fixed, CellSpacing cell) {
  WriteText(Console, label, 0);
  char text[32];
  const double cubic_metres = static_cast<double>(fixed) / kFixedUnitsPerMetre * cell.east_west * cell.north_south;
  const auto end = std::to_chars(text, text + sizeof text, cubic_metres, std::chars_format::fixed, 0);
  WriteText(Console, std::string_view(text, static_cast<size_t>(end.ptr - text)), 0);
  WriteText(Console, " m3", 0);
  WriteLineEnd(Console);
}

void Report(const ErosionParams& params, const ErosionTally& tally, CellSpacing cell) {
  if (params.model == ErosionModel::kLandscape) {
    const LandscapeTally& landscape = tally.landscape;
    WriteText(Console, "Steps: ", 0);
    WriteText(Console, std::to_string(LandscapeSteps(params.landscape)), 0);
    WriteLineEnd(Console);
    WriteVolume("Cut by rivers: ", landscape.cut, cell);
    WriteVolume("Laid down in lakes: ", landscape.laid, cell);
    WriteVolume("Carried off the edge: ", landscape.left, cell);
    if (landscape.lifted != 0) WriteVolume("Lifted: ", landscape.lifted, cell);
    return;
  }
  WriteText(Console, "Droplets: ", 0);
  WriteText(Console, std::to_string(tally.droplets), 0);
  WriteLineEnd(Console);
  WriteVolume("Material moved: ", tally.moved.taken, cell);
  WriteVolume("Carried off the edge: ", tally.moved.lost, cell);
}

}  // namespace

int main(int argc, char** argv) {
  StartTool(argc, argv);
  UseWorkerMemory();
  try {
    ErodeCommand command = ParseErodeOptions(argc, argv);
    ShowUsageIfAsked(command.usage, ErodeUsage());
    if (command.error.empty()) command.error = CheckErodeOptions(command.options);
    if (!command.error.empty()) Fatal(command.error);
    ErodeOptions& options = command.options;
    // The input is opened and the outputs guarded before the input is read,
    // as the family does; an output that is the input is replaced only once
    // the eroded map is written whole.
    BlockFile input;
    OpenInput(input, options.infile);
    const Plan guarded{options.output, PlanJobs(options.output)};
    if (const std::string_view problem = OutputsWithMasksProblem(guarded); !problem.empty()) Fatal(problem);
    GuardOutputs(OutputNamesWithMasks(guarded));
    ErosionTally tally;
    const Eroded eroded = ReadAndErode(options, input, tally);
    Source source;
    source.eroded = &eroded.heights;
    // The masks go first: a map that fails then takes them back.
    MaskFolders made;
    if (!options.output.masks.empty())
      if (const JobEnd end = WriteMasks(eroded.plan, eroded.before, eroded.heights, made); end != JobEnd::kDone) {
        if (end != JobEnd::kCannotOpen) CheckBreak();
        Fatal(JobEndMessage(end));
      }
    Limits limits;
    if (const JobEnd end = WriteJobs(eroded.plan, source, limits); end != JobEnd::kDone) {
      TakeBackMasks(eroded.plan, made);
      // A map begun and not ended whole ends as the break that stopped it.
      if (end != JobEnd::kCannotOpen) CheckBreak();
      Fatal(JobEndMessage(end));
    }
    if (const JobEnd end = WriteMosaic(eroded.plan.options); end != JobEnd::kDone) {
      TakeBackMasks(eroded.plan, made);
      Fatal(JobEndMessage(end));
    }
    const MapUnits& units = eroded.plan.options.units;
    Report(options.params, tally, {units.cell_size, RowSpacing(units)});
  } catch (const std::bad_alloc&) {
    Fatal("Not enough memory!");
  }
  EndTool(kExitNormal);
}
