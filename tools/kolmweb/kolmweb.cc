// KOLMWEB: a map as a folder for the web: quantized-mesh terrain for
// CesiumJS and Terrarium tiles for MapLibre, each level of the terrain a
// network within its own vertical bound, neighbours sharing their sides'
// vertices, the same bytes on any number of cores.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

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
#include "maps/map_units.h"
#include "tools/kolmweb/web_options.h"
#include "viewer/map_picture.h"
#include "web/placement.h"
#include "web/terrain_plan.h"
#include "web/terrarium.h"
#include "web/viewer_pages.h"
#include "web/web_folder.h"
#include "web/web_pyramid.h"

namespace {

constexpr int kBandRows = 256;

// A GeoTIFF, a mosaic or a raw map in a regular file is read a band of rows
// at a time into the one map, so that it is never held twice. False when
// the map is read whole.
bool ReadInBands(const WebOptions& options, Map& map) {
  const bool raw = options.input_format == MapFormat::kRaw16;
  int width = 0, height = 0;
  ReadEnd end;
  if (ReadsWindows(options.input_format)) {
    end = ReadMapSize(options.infile, width, height);
  } else if (raw) {
    end = RawMapSize(options.infile, options.hints, width, height);
    if (end == ReadEnd::kCannotOpen) return false;
  } else {
    return false;
  }
  if (end != ReadEnd::kRead) Fatal(ReadEndMessage(end));
  if (!ReadableSides(width, height)) Fatal(ReadEndMessage(ReadEnd::kDamaged));
  for (int row = 0; row < height; row += kBandRows) {
    Map band;
    const int rows = std::min(kBandRows, height - row);
    end = raw ? ReadRawRows(options.infile, width, row, rows, options.hints, band)
              : ReadMapWindow(options.infile, 0, row, width, rows, band);
    if (end != ReadEnd::kRead) Fatal(ReadEndMessage(end));
    if (row == 0) {
      map.width = width;
      map.height = height;
      map.depth = band.depth;
      map.units = band.units;
      map.samples.resize(size_t(width) * size_t(height) * SampleBytes(band.depth));
    }
    std::memcpy(map.samples.data() + size_t(row) * size_t(width) * SampleBytes(map.depth), band.samples.data(),
                band.samples.size());
  }
  return true;
}

// The input, open, read whole; the library's formats are read by name, the
// open input kept open meanwhile, so that a FIFO's writer always has a
// reader.
Map ReadInput(const WebOptions& options, BlockFile& input) {
  Map map;
  if (options.input_format == MapFormat::kKlm) {
    std::string bytes;
    if (!ReadToEnd(input, bytes) || bytes.size() < kMapBytes) Fatal("Error reading input file!");
    map = FamilyMap(reinterpret_cast<const uint8_t*>(bytes.data()), options.hints.units);
  } else if (!ReadInBands(options, map)) {
    if (const ReadEnd end = ReadMap(options.infile, options.input_format, options.hints, map); end != ReadEnd::kRead)
      Fatal(ReadEndMessage(end));
  }
  CloseFile(input);
  DropIoError();
  if (options.height_range_given) {
    map.units.low = options.hints.units.low;
    map.units.high = options.hints.units.high;
  }
  return map;
}

void WriteCountLine(std::string_view label, uint64_t tiles, std::string_view levels, size_t last) {
  WriteText(Console, label, 0);
  WriteText(Console, std::to_string(tiles), 0);
  WriteText(Console, " tiles, ", 0);
  WriteText(Console, levels, 0);
  WriteText(Console, " 0 to ", 0);
  WriteText(Console, std::to_string(last), 0);
  WriteLineEnd(Console);
}

// Ends the run whose pyramid was not written whole, its folder taken back.
[[noreturn]] void EndUnwritten(WebEnd end, WebFolder& folder) {
  AbandonWebFolder(folder);
  if (end == WebEnd::kStopped) CheckBreak();
  Fatal(WebEndMessage(end));
}

}  // namespace

int main(int argc, char** argv) {
  StartTool(argc, argv);
  UseWorkerMemory();
  try {
    WebCommand command = ParseWebOptions(argc, argv);
    ShowUsageIfAsked(command.usage, WebUsage());
    if (command.error.empty()) command.error = CheckWebOptions(command.options);
    if (!command.error.empty()) Fatal(command.error);
    WebOptions& options = command.options;

    // 1. The input opened and OUTDIR guarded before anything is read.
    BlockFile input;
    OpenInput(input, options.infile);
    if (!MayHoldWebFolder(options.outdir)) Fatal("Error opening output file!");
    if (!options.viewer_libs.empty())
      if (const LibsEnd end = CheckViewerLibs(options.viewer_libs); end != LibsEnd::kCopied) Fatal(LibsEndMessage(end));
    if (WebFolderThere(options.outdir)) {
      if (!WebFolderReplaceable(options.outdir)) Fatal("OUTDIR is a folder that kolmweb did not write!");
      if (!AskOverwrite(options.outdir)) Fatal("");
    }

    // 2. The map read and placed on the globe.
    const Map map = ReadInput(options, input);
    if (options.place_given && !InLocalGrid(map.units)) Fatal("--place is for a map without a CRS!");
    Placement placement;
    if (const PlaceEnd end = PlaceMap(map.width, map.height, map.units, options.place, placement);
        end != PlaceEnd::kPlaced)
      Fatal(PlaceEndMessage(end));

    // 3. The pyramid planned and written into a folder of its own.
    TerrainPlan terrain = PlanTerrain(map, placement, options.max_error);
    const std::vector<DemLevel> dem = PlanDem(map, placement);
    WebFolder folder;
    if (!BeginWebFolder(options.outdir, folder)) Fatal("Error opening output file!");
    Progress progress = StartProgress(TileCount(terrain) + DemTileCount(dem), "tiles");
    if (const WebEnd end = WriteTerrain(map, placement, terrain, options.pyramid, folder, progress);
        end != WebEnd::kDone) {
      EndProgress(progress);
      EndUnwritten(end, folder);
    }
    progress.total = progress.done + DemTileCount(dem);
    if (const WebEnd end = WriteDem(map, placement, dem, options.pyramid, folder, progress); end != WebEnd::kDone) {
      EndProgress(progress);
      EndUnwritten(end, folder);
    }
    EndProgress(progress);
    // The viewer pages, and the libraries they load.
    if (!WriteInFolder(folder, "index.html", CesiumPage(placement, terrain)) ||
        !WriteInFolder(folder, "maplibre.html", MapLibrePage(placement, dem.back().zoom, HeightSpanOf(map)))) {
      AbandonWebFolder(folder);
      Fatal("Error writing output file!");
    }
    if (!options.viewer_libs.empty())
      if (const LibsEnd end = CopyViewerLibs(options.viewer_libs, folder); end != LibsEnd::kCopied) {
        AbandonWebFolder(folder);
        Fatal(LibsEndMessage(end));
      }
    CheckBreak();
    // 4. The folder put in OUTDIR's place whole.
    if (!CommitWebFolder(folder)) Fatal("Error writing output file!");
    WriteCountLine("Terrain: ", TileCount(terrain), "levels", terrain.levels.size() - 1);
    WriteCountLine("Terrarium: ", DemTileCount(dem), "zooms", dem.size() - 1);
  } catch (const std::bad_alloc&) {
    Fatal("Not enough memory!");
  }
  EndTool(kExitNormal);
}
