// KOLMEXPORT: reads an .ASC scene, or meshes a map of the map library
// (whole, or in tiles that fit together), and writes the meshes in a format
// of today through Assimp.
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "exporter/asc_reader.h"
#include "exporter/binary_writers.h"
#include "exporter/assimp_scene.h"
#include "exporter/export_formats.h"
#include "exporter/export_options.h"
#include "exporter/format_features.h"
#include "exporter/map_mesh.h"
#include "exporter/mesh_ops.h"
#include "exporter/tin.h"
#include "maps/map_options.h"
#include "maps/map_reader.h"
#include "maps/png_reader.h"
#include "kit/command_line.h"
#include "kit/console.h"
#include "kit/fatal.h"
#include "kit/files.h"
#include "kit/format.h"
#include "kit/guard.h"
#include "kit/output_file.h"
#include "kit/progress.h"
#include "kit/runtime.h"
#include "viewer/map_picture.h"
#include "viewer/png_file.h"
#include "kit/ordered_work.h"

namespace {

constexpr int16_t kUsageColumns = 79;
constexpr size_t kReadBlockBytes = 64 * 1024;
// The relief picture of a wider map is drawn from the map narrowed to it.
constexpr int kReliefWidth = 4096;
// The heights of a map read a tile's window at a time are those of the map
// narrowed to this width, from its overviews where it has them.
constexpr int kSpanWidth = 1024;

// Where the export goes. Assimp's files go into temp_folder, though they
// name themselves as in the output's folder; all of them are put into place
// at the end.
struct Output {
  std::filesystem::path path;
  std::filesystem::path folder;
  std::filesystem::path temp_folder;
  // What Assimp writes the output as (ExportName), in temp_folder.
  std::string export_name;
  // The files that the export adds beside the output, by name in its
  // folder: the format's, and any that a step adds before GuardSideFiles
  // (it writes its file into temp_folder under that name). Each is guarded
  // like the output before anything is written, and nothing else in
  // temp_folder may take a place.
  std::vector<std::string> side_files;
  // The copy of --texture's picture among side_files; empty for none.
  std::string texture_copy;
};

// How the export's child process ends.
enum : uint8_t { kChildDone = 0, kChildFailed = 1, kChildOutOfMemory = 2 };

// The state of the allocation handlers, which take no arguments: memory
// given back when it runs out, so that the temporary folder can still be
// removed and the message shown, and whether this is the export's child.
constexpr size_t kMemoryReserveBytes = 4 << 20;
char* memory_reserve = nullptr;
bool in_export_child = false;

[[noreturn]] void ChildOutOfMemory() { _exit(kChildOutOfMemory); }

}  // namespace

// Assimp and the libraries under it call malloc and carry on with what it
// returns; in the export's child an allocation that fails ends the child
// at once, which says so. (The sanitizers bring their own malloc.)
#ifdef KOLM_CHECKED_MALLOC
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);

void* malloc(size_t size) {
  void* block = __libc_malloc(size);
  if (block == nullptr && in_export_child) ChildOutOfMemory();
  return block;
}

void* calloc(size_t count, size_t size) {
  void* block = __libc_calloc(count, size);
  if (block == nullptr && in_export_child) ChildOutOfMemory();
  return block;
}

void* realloc(void* block, size_t size) {
  void* moved = __libc_realloc(block, size);
  if (moved == nullptr && size != 0 && in_export_child) ChildOutOfMemory();
  return moved;
}
}
#endif

namespace {

// Outside the export's child, where a failed allocation throws: the message
// comes from main.
void OnOutOfMemory() {
  delete[] memory_reserve;
  memory_reserve = nullptr;
  throw std::bad_alloc();
}

// The format ids, as many to a line as fit in kUsageColumns.
std::vector<std::string> FormatLines(const std::vector<const ExportFormat*>& formats) {
  std::vector<std::string> lines;
  std::string line;
  for (const ExportFormat* format : formats) {
    const std::string id(format->id);
    if (!line.empty() && line.size() + 1 + id.size() > kUsageColumns) {
      lines.push_back(line);
      line.clear();
    }
    line += line.empty() ? "  " + id : " " + id;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

[[noreturn]] void ShowUsageWithFormats(const std::vector<const ExportFormat*>& formats, uint8_t exit_code) {
  const std::vector<std::string> format_lines = FormatLines(formats);
  const std::string infile = "[infile] is an .ASC scene or a map: " + ReadEndings();
  std::vector<std::string_view> lines = {
      "Kolm Exporter v1.0", "Written by the kolm authors", "", "",
      "Usage: KOLMEXPORT.EXE [infile] [outfile] [format] [option...]", "", "[format] is one of:",
  };
  lines.insert(lines.end(), format_lines.begin(), format_lines.end());
  lines.insert(lines.end(),
               {"", infile,
                "[option] is any of:",
                "  --texture FILE     the PNG picture FILE (or relief, a map's) as the colour",
                "  --solid DEPTH      a closed solid for printing: walls and a flat bottom",
                "                     DEPTH below the lowest point",
                "  --scale SX,SY,SZ   multiply the coordinates; one unit is one metre",
                "  --max-error E      simplify, no point of the grid more than E off in height",
                "  --cell-size M, --height-range LO..HI, --size WxH: a map's units, its size",
                "  --tile-size T with --tile C,R or --tiles C0..C1,R0..R1: tiles of a map",
                "  --threads N        1..1024 (default every core)",
                "  --help             this text", "", "Example: KOLMEXPORT.EXE surface1.asc surface1.glb glb2"});
  ShowUsage(lines, exit_code);
}

bool HelpAsked(const std::vector<std::string>& args) { return std::ranges::any_of(args, IsHelpOption); }

// An option among the three parameters would move a file's name into the
// place of [format], and be refused for what it is not.
void CheckOptionsComeLast(const std::vector<std::string>& args) {
  for (size_t n = 0; n < 3; ++n)
    if (args[n].starts_with("--")) Fatal("Options go after [infile] [outfile] [format]!");
}

// The format whose id the word names, in any case.
const ExportFormat& ParseParams(const std::vector<const ExportFormat*>& formats, const std::string& word) {
  for (const ExportFormat* format : formats)
    if (SameLetters(word, format->id)) return *format;
  Fatal("[format] parameter error!");
}

// The options after the three parameters, checked before any file is.
ExportOptions ParseOptions(const std::vector<std::string>& args, const ExportFormat& format) {
  ExportOptions options = ParseExportOptions({args.begin() + 3, args.end()});
  if (!options.error.empty()) Fatal(options.error);
  if (!options.texture.empty() && format.texture == TexturePlace::kRefused)
    Fatal(std::string(format.id) + " cannot take a --texture!");
  return options;
}

// The whole picture, read and decoded before the output is asked about, so
// that a texture that cannot be had touches nothing; empty without a name.
std::string ReadTexture(const std::string& name) {
  std::string png;
  if (name.empty()) return png;
  BlockFile file;
  OpenFile(file, name, kOpenReadOnly);
  if (TakeIoError() != 0) Fatal("Error opening texture file!");
  const bool read = ReadToEnd(file, png);
  CloseFile(file);
  if (TakeIoError() != 0 || !read || !IsWholePng(png)) Fatal("Error reading texture file!");
  return png;
}

void RemoveTempFolder(Output& output) {
  if (output.temp_folder.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(output.temp_folder, ignored);
  output.temp_folder.clear();
}

[[noreturn]] void FailAfterOpen(Output& output, std::string_view message) {
  RemoveTempFolder(output);
  Fatal(message);
}

// Between the long steps of the export: a Ctrl-C ends the tool there, the
// temporary folder gone.
void CheckBreakAfterOpen(Output& output) {
  if (BreakRequest != kBreakRequested) return;
  RemoveTempFolder(output);
  CheckBreak();
}

// The output is replaced only at the very end; what may be replaced is what
// the other tools could have emptied: a regular file that may be written.
void CheckOutput(const std::string& name) {
  struct stat info;
  if (stat(name.c_str(), &info) != 0) {
    // A name that no file can have, too long or under a file, is refused
    // here like by the other tools, not only when the export is renamed.
    if (errno != ENOENT) Fatal("Error opening output file!");
    return;
  }
  if (!S_ISREG(info.st_mode) || !CanWriteFile(name)) Fatal("Error opening output file!");
}

// The name under which a side file is shown and put into place: beside the
// output, as the user named it.
std::string SidePath(const Output& output, const std::string& name) {
  return (output.path.parent_path() / name).string();
}

void GuardSideFiles(const Output& output) {
  for (const std::string& name : output.side_files) {
    if (name == output.path.filename()) Fatal("Error opening output file!");
    GuardOutput(SidePath(output, name));
    CheckOutput(SidePath(output, name));
  }
}

// Every name of the export: the output's, the one Assimp writes it under,
// and those of the files beside it.
Output NameOutput(const std::string& output_name, const ExportFormat& format, const ExportOptions& options) {
  Output output;
  output.path = output_name;
  output.folder = FolderOf(output_name);
  output.export_name = ExportName(output.path.filename().string(), format);
  output.side_files = SideFileNames(output.export_name, format);
  // The picture beside the output is copied there unless it is that file;
  // the relief picture is drawn there.
  if (!options.texture.empty() && format.texture == TexturePlace::kBeside) {
    const std::string copy = TextureSideFile(output.path.filename()).string();
    std::error_code error;
    if (options.relief || !std::filesystem::equivalent(options.texture, SidePath(output, copy), error)) {
      output.texture_copy = copy;
      output.side_files.push_back(copy);
    }
  }
  return output;
}

// The guard of the output and of each file beside it, all before anything
// is written.
void GuardOutputs(const Output& output) {
  // The temporary folder goes beside the output: a folder that cannot take
  // it is refused before any question is asked.
  if (output.path.filename().empty() || access(output.folder.c_str(), W_OK | X_OK) != 0)
    Fatal("Error opening output file!");
  // The output is replaced once the whole scene has been read, so an output
  // that names the input needs no care of its own.
  GuardOutput(output.path.string());
  CheckOutput(output.path.string());
  GuardSideFiles(output);
}

std::filesystem::path MakeTempFolder(const std::filesystem::path& folder) {
  std::string pattern = (folder / ".kolmexport-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) Fatal("Error opening output file!");
  return pattern;
}

// The output named, guarded and given its temporary folder.
Output PrepareOutput(const std::string& output_name, const ExportFormat& format, const ExportOptions& options) {
  Output output = NameOutput(output_name, format, options);
  GuardOutputs(output);
  output.temp_folder = MakeTempFolder(output.folder);
  return output;
}

AscScene ReadScene(BlockFile& input, Output& output) {
  AscScene scene;
  AscReader reader;
  StartAsc(reader, scene);
  uint8_t read_block[kReadBlockBytes];
  for (;;) {
    size_t transferred = 0;
    BlockRead(input, read_block, sizeof read_block, &transferred);
    if (TakeIoError() != 0) FailAfterOpen(output, "Error reading input file!");
    if (transferred == 0) break;
    if (!FeedAsc(reader, read_block, transferred)) FailAfterOpen(output, "Error reading input file!");
    if (reader.ended) break;
  }
  if (!FinishAsc(reader)) FailAfterOpen(output, "Error reading input file!");
  return scene;
}

void ReportSimplified(size_t before, size_t after) {
  WriteText(Console, "Simplifying Faces...", 0);
  WriteLineEnd(Console);
  WriteText(Console, "Faces ", 0);
  WriteNumber(Console, static_cast<int32_t>(before), 5);
  WriteText(Console, " before, ", 0);
  WriteNumber(Console, static_cast<int32_t>(after), 5);
  WriteText(Console, " after", 0);
  WriteLineEnd(Console);
}

// The user's scale and the format's unit, last, after which every face
// that was not flat (not in flat) keeps a normal in floats, as every reader
// works it out.
void ScaleToFormat(AscScene& scene, const ExportOptions& options, const ExportFormat& format,
                   const std::vector<size_t>& flat, Output& output) {
  const float unit = UnitsPerMetre(format);
  const float scale[3] = {options.scale[0] * unit, options.scale[1] * unit, options.scale[2] * unit};
  ScaleScene(scene, scale);
  CheckBreakAfterOpen(output);
  // Without a scale of the user's only the format's unit can take a face
  // out of a float's range: the scene itself does not fit.
  const bool scaled = options.scale[0] != 1 || options.scale[1] != 1 || options.scale[2] != 1;
  std::vector<size_t> flat_scaled;
  if (!AllFinite(scene) || !FindFlatFaces(scene, flat_scaled) || !std::ranges::includes(flat, flat_scaled))
    FailAfterOpen(output, scaled ? "--scale parameter error!" : "Error reading input file!");
}

// Texture coordinates, then what the options ask for: simplification and the
// solid in the scene's own units, the scale last. Each step keeps a normal
// in floats for every face that is not flat, as every reader works it out.
void ShapeScene(AscScene& scene, const ExportOptions& options, const ExportFormat& format, Output& output) {
  FillTextureCoordinates(scene);
  std::vector<size_t> flat;
  if (!FindFlatFaces(scene, flat)) FailAfterOpen(output, "Error reading input file!");
  CheckBreakAfterOpen(output);
  if (options.solid || options.simplify) {
    HeightGrid grid;
    if (!FindHeightGrid(scene, grid))
      FailAfterOpen(output, options.solid ? "--solid needs a single height-field grid!"
                                          : "--max-error needs a single height-field grid!");
    AscMesh& mesh = scene.meshes[grid.mesh];
    std::vector<uint32_t> outline = GridOutline(grid);
    if (options.simplify) {
      const size_t before = mesh.faces.size();
      SimplifyGrid(mesh, grid, options.max_error, outline);
      ReportSimplified(before, mesh.faces.size());
    }
    if (options.solid) BuildSolid(mesh, outline, options.solid_depth);
    // A grid has no flat face, and its solid may have none either.
    if (!AllFinite(scene) || !FindFlatFaces(scene, flat) || !flat.empty())
      FailAfterOpen(output, options.solid ? "--solid parameter error!" : "--max-error parameter error!");
    CheckBreakAfterOpen(output);
  }
  ScaleToFormat(scene, options, format, flat, output);
}

// The copy of the picture, into the temporary folder with the export.
void StageTexture(const std::string& texture, Output& output) {
  if (output.texture_copy.empty()) return;
  if (!WriteWholeFile((output.temp_folder / output.texture_copy).string(), texture))
    FailAfterOpen(output, "Error writing output file!");
}

// Assimp ends the program on some failures (a failed check, a write
// through the null pointer of an allocation that failed), so the export
// runs in a child process: however it ends, the tool removes the temporary
// folder and says what happened. A Ctrl-C ends the child at once.
void ExportInChild(const AscScene& scene, const ExportFormat& format, const std::string& texture, bool clamped,
                   Output& output) {
  FlushConsole();
  // A break before the child starts ends the tool here; one after, however
  // soon, ends the wait below, which the timer that follows a break
  // interrupts.
  CheckBreakAfterOpen(output);
  const pid_t child = fork();
  if (child < 0) FailAfterOpen(output, "Not enough memory!");
  if (child == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    signal(SIGINT, SIG_IGN);
    in_export_child = true;
    std::set_new_handler(ChildOutOfMemory);
    const std::string export_path = (output.path.parent_path() / output.export_name).string();
    if (IsOwnBinaryFormat(format)) {
      const std::string written = (output.temp_folder / output.export_name).string();
      const bool done = WriteOwnBinary(scene, format, written) && ReadsBack(FaceCount(scene), format, written);
      _exit(done ? kChildDone : kChildFailed);
    }
    // The child ends without taking its scene apart.
    const std::unique_ptr<aiScene> assimp_scene =
        BuildScene(scene, format.y_up, format.vertex_normals, format.placed_by_node);
    const TexturePlace place = texture.empty() ? TexturePlace::kNone : format.texture;
    AddTexture(*assimp_scene, place, texture, TextureSideFile(output.path.filename()).string(), clamped);
    const bool done = ExportWithAssimp(*assimp_scene, format, export_path, output.temp_folder.string());
    FlushConsole();
    _exit(done ? kChildDone : kChildFailed);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) FailAfterOpen(output, "Error writing output file!");
    if (BreakRequest) kill(child, SIGKILL);
  }
  CheckBreakAfterOpen(output);
  if (WIFEXITED(status) && WEXITSTATUS(status) == kChildOutOfMemory) FailAfterOpen(output, "Not enough memory!");
  if (!WIFEXITED(status) || WEXITSTATUS(status) != kChildDone) FailAfterOpen(output, "Error writing output file!");
}

// The picture of a map's mesh is clamped at its edges, which are the map's
// edge samples.
void ExportScene(const AscScene& scene, const ExportFormat& format, const std::string& texture, bool clamped,
                 Output& output) {
  // Assimp's formats need a surface; without one some would write an empty
  // file and some nothing.
  if (FaceCount(scene) == 0) FailAfterOpen(output, "Error writing output file!");
  StageTexture(texture, output);
  ExportInChild(scene, format, texture, clamped, output);
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(output.temp_folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name != output.export_name &&
        std::find(output.side_files.begin(), output.side_files.end(), name) == output.side_files.end())
      FailAfterOpen(output, "Error writing output file!");
  }
  if (error) FailAfterOpen(output, "Error writing output file!");
  // The files beside the output first, so that the output never names one
  // that is not there yet.
  for (const std::string& name : output.side_files)
    if (std::filesystem::exists(output.temp_folder / name, error) &&
        !PutInPlace((output.temp_folder / name).string(), SidePath(output, name)))
      FailAfterOpen(output, "Error writing output file!");
  if (!PutInPlace((output.temp_folder / output.export_name).string(), output.path.string()))
    FailAfterOpen(output, "Error writing output file!");
}

// A map as [infile]: its name, and the samples when it is read whole; a
// GeoTIFF or a mosaic cut into tiles is read a tile's window at a time
// instead.
struct MapSource {
  std::string name;
  bool by_window = false;
  Map whole;
  int width = 0, height = 0;
  // The heights the relief's colours run over, the whole map's for every
  // tile, so that neighbours' pictures meet in the same colours.
  HeightSpan heights;
};

// One mesh of the export: the samples (x, y, width, height) of the map and
// its output.
struct MapJob {
  int x, y, width, height;
  std::string output;
};

// The tile options that go together, checked before any file is.
void CheckTileOptions(const ExportOptions& options) {
  if (const std::string_view problem = TileChoiceProblem(options.one_tile, options.tile_block, options.tile_size);
      !problem.empty())
    Fatal(problem);
  if (options.tile_block &&
      BlockTiles(options.first_column, options.last_column, options.first_row, options.last_row) > kMaxBlockTiles)
    Fatal("--tiles parameter error!");
}

// A map that brings its units takes none from the command line: a GeoTIFF
// or a mosaic its cell size and heights, an EXR its heights.
void CheckUnitOptions(MapFormat format, const ExportOptions& options) {
  const bool own_cells = format == MapFormat::kGeoTiff || format == MapFormat::kMosaic;
  if (own_cells && options.cell_size_given) Fatal("[infile] has its own units: leave out --cell-size!");
  if ((own_cells || format == MapFormat::kExr) && options.height_range_given)
    Fatal("[infile] has its own units: leave out --height-range!");
}

MapSource ReadSource(const std::string& name, MapFormat format, const ExportOptions& options) {
  MapSource source;
  source.name = name;
  source.by_window = (options.one_tile || options.tile_block) &&
                     (format == MapFormat::kGeoTiff || format == MapFormat::kMosaic);
  const ReadEnd end = source.by_window ? ReadMapSize(name, source.width, source.height)
                                       : ReadMap(name, format, options.hints, source.whole);
  if (end != ReadEnd::kRead) Fatal(ReadEndMessage(end));
  if (!source.by_window) {
    source.width = source.whole.width;
    source.height = source.whole.height;
  }
  if (source.width < 2 || source.height < 2) Fatal("[infile] needs 2 x 2 samples or more to make a surface!");
  if (options.relief && source.by_window) {
    Map narrowed;
    const ReadEnd narrowed_end = ReadMapNarrowed(name, format, options.hints, kSpanWidth, narrowed);
    if (narrowed_end != ReadEnd::kRead) Fatal(ReadEndMessage(narrowed_end));
    source.heights = HeightSpanOf(narrowed);
  } else if (options.relief) {
    source.heights = HeightSpanOf(source.whole);
  }
  return source;
}

std::string TileName(uint32_t column, uint32_t row, const ExportFormat& format) {
  return std::string("tile_").append(std::to_string(column)).append("_").append(std::to_string(row))
      .append(".").append(format.extension);
}

// The tile (column, row) of the map; those at its east and south edges are
// cut short by it. False when it has no cell of the map.
bool TileJob(const MapSource& source, int tile_size, uint32_t column, uint32_t row, MapJob& job) {
  const int64_t x = int64_t{column} * tile_size, y = int64_t{row} * tile_size;
  if (x > source.width - 2 || y > source.height - 2) return false;
  job.x = static_cast<int>(x);
  job.y = static_cast<int>(y);
  job.width = static_cast<int>(std::min<int64_t>(tile_size + 1, source.width - x));
  job.height = static_cast<int>(std::min<int64_t>(tile_size + 1, source.height - y));
  return true;
}

// The meshes the options ask for, each with its output: the whole map, one
// tile, or every tile of a block into the folder, named tile_C_R.
std::vector<MapJob> PlanMapJobs(const MapSource& source, const ExportOptions& options, const ExportFormat& format,
                                const std::string& outfile) {
  std::vector<MapJob> jobs;
  if (options.one_tile) {
    MapJob job;
    if (!TileJob(source, options.tile_size, options.tile_column, options.tile_row, job))
      Fatal("--tile parameter error!");
    job.output = outfile;
    jobs.push_back(job);
  } else if (options.tile_block) {
    const std::filesystem::path folder(outfile);
    for (uint32_t row = options.first_row; row <= options.last_row; ++row)
      for (uint32_t column = options.first_column; column <= options.last_column; ++column) {
        MapJob job;
        if (!TileJob(source, options.tile_size, column, row, job)) Fatal("--tiles parameter error!");
        job.output = (folder / TileName(column, row, format)).string();
        jobs.push_back(job);
      }
  } else {
    jobs.push_back({0, 0, source.width, source.height, outfile});
  }
  return jobs;
}

// The folder of a block is made when missing; every output is then named
// and guarded before the first is written.
std::vector<Output> GuardMapOutputs(const std::vector<MapJob>& jobs, const ExportFormat& format,
                                    const ExportOptions& options, const std::string& outfile) {
  if (options.tile_block) {
    struct stat info;
    if (stat(outfile.c_str(), &info) != 0) {
      if (mkdir(outfile.c_str(), 0777) != 0) Fatal("Error opening output file!");
    } else if (!S_ISDIR(info.st_mode)) {
      Fatal("Error opening output file!");
    }
  }
  std::vector<Output> outputs;
  for (const MapJob& job : jobs) {
    outputs.push_back(NameOutput(job.output, format, options));
    GuardOutputs(outputs.back());
  }
  return outputs;
}

// The mesh's memory and what the export makes of it, as far as it can be
// known before: more than the machine has (or the process may take) is
// refused before any of it is made.
void CheckMeshFits(uint64_t vertices, uint64_t faces, const ExportFormat& format) {
  if (vertices > UINT32_MAX || faces > UINT32_MAX) Fatal("Not enough memory!");
  // The scene, and the export's copy: a binary STL or PLY in one piece, or
  // Assimp's scene and what the writers make of it (the full grid of a
  // 4097 x 4097 map peaks at 15.8 GB as a glb, at 22.7 GB as a 3MF).
  uint64_t bytes = vertices * sizeof(AscVertex) + faces * sizeof(AscFace);
  if (format.writer == Writer::kBinaryStl) bytes += faces * 50;
  else if (format.writer == Writer::kBinaryPly) bytes += vertices * 68 + faces * 13;
  else if (format.writer == Writer::kThreeMf) bytes += vertices * 450 + faces * 450;
  else bytes += vertices * 300 + faces * 330;
  uint64_t room = static_cast<uint64_t>(sysconf(_SC_PHYS_PAGES)) * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  struct rlimit limit;
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) room = std::min<uint64_t>(room, limit.rlim_cur);
  if (bytes > room) Fatal("Not enough memory!");
}

// The samples (x, y, width, height) of the map, read alone.
Map WindowOf(const MapSource& source, int x, int y, int width, int height) {
  if (!source.by_window) return CropMap(source.whole, x, y, width, height);
  Map map;
  const ReadEnd end = ReadMapWindow(source.name, x, y, width, height, map);
  if (end != ReadEnd::kRead) Fatal(ReadEndMessage(end));
  return map;
}

// The job's samples: the map read whole itself, or its part in cut.
const Map& MapOfJob(const MapSource& source, const MapJob& job, Map& cut) {
  if (!source.by_window && job.width == source.width && job.height == source.height) return source.whole;
  cut = WindowOf(source, job.x, job.y, job.width, job.height);
  return cut;
}

// The relief picture of the job's samples, as kolmview draws it, as a PNG.
// A tile's is drawn with the samples around it, so that the shade along
// its edges is the whole map's and neighbours' pictures meet without a
// seam; a map wider than kReliefWidth is drawn narrowed.
std::string ReliefPng(const MapSource& source, const MapJob& job, const Map& map) {
  Picture picture;
  if (job.width > kReliefWidth) {
    picture = DrawMap(NarrowMap(map, kReliefWidth), Style::kRelief, 1, source.heights);
  } else {
    const int x0 = std::max(0, job.x - 1), y0 = std::max(0, job.y - 1);
    const int x1 = std::min(source.width, job.x + job.width + 1), y1 = std::min(source.height, job.y + job.height + 1);
    const Picture around = x1 - x0 == job.width && y1 - y0 == job.height
                               ? DrawMap(map, Style::kRelief, 1, source.heights)
                               : DrawMap(WindowOf(source, x0, y0, x1 - x0, y1 - y0), Style::kRelief, 1,
                                         source.heights);
    picture = around;
    picture.width = job.width;
    picture.height = job.height;
    const size_t pixel = static_cast<size_t>(around.channels) * (around.bits / 8);
    picture.pixels.resize(pixel * job.width * job.height);
    for (int r = 0; r < job.height; ++r)
      std::memcpy(picture.pixels.data() + pixel * job.width * r,
                  around.pixels.data() + pixel * (static_cast<size_t>(around.width) * (job.y - y0 + r) + (job.x - x0)),
                  pixel * job.width);
  }
  std::string png = PngBytes(picture, PngEffort::kFast);
  if (png.empty()) Fatal("Not enough memory!");
  return png;
}

int ThreadsOf(const ExportOptions& options) {
  const int threads = options.threads != 0 ? options.threads : CoreCount();
  return std::min(threads, ThreadsWithinAddressSpace(kWorkerStackBytes));
}

// The map's surface as the scene, its outline beside: the network within
// the bound, or the full grid.
AscScene MeshMap(const Map& map, const MapPlace& place, const ExportOptions& options, const ExportFormat& format,
                 std::vector<uint32_t>& outline) {
  AscScene scene;
  if (options.simplify) {
    const Tin tin = TriangulateMap(map, options.max_error, ThreadsOf(options));
    CheckMeshFits(tin.vertices.size(), tin.triangles.size() / 3, format);
    scene.meshes.push_back(MeshOfNetwork(map, place, tin));
    outline = NetworkOutline(map, tin);
  } else {
    CheckMeshFits(uint64_t(map.width) * map.height, 2 * uint64_t(map.width - 1) * (map.height - 1), format);
    scene.meshes.push_back(MeshOfGrid(map, place));
    outline = MapGridOutline(map);
  }
  return scene;
}

// The solid and the scale, as for a scene. A face that is flat in floats
// means the map does not fit them.
void ShapeMapScene(AscScene& scene, const std::vector<uint32_t>& outline, const ExportOptions& options,
                   const ExportFormat& format, Output& output) {
  std::vector<size_t> flat;
  if (!FindFlatFaces(scene, flat) || !flat.empty()) FailAfterOpen(output, "Error reading input file!");
  CheckBreakAfterOpen(output);
  if (options.solid) {
    BuildSolid(scene.meshes.front(), outline, options.solid_depth);
    if (!AllFinite(scene) || !FindFlatFaces(scene, flat) || !flat.empty())
      FailAfterOpen(output, "--solid parameter error!");
    CheckBreakAfterOpen(output);
  }
  ScaleToFormat(scene, options, format, flat, output);
}

void ReportFaces(uint64_t before, uint64_t after) {
  WriteText(Console, "Faces ", 0);
  WriteText(Console, std::to_string(before), 5);
  WriteText(Console, " before, ", 0);
  WriteText(Console, std::to_string(after), 5);
  WriteText(Console, " after", 0);
  WriteLineEnd(Console);
}

// A map meshed whole or in tiles, each tile a mesh of its own in the whole
// map's place, into its own output; the faces of all of them reported at
// the end.
void ExportMap(const std::vector<std::string>& args, MapFormat map_format, const ExportFormat& format,
               const ExportOptions& options) {
  CheckTileOptions(options);
  CheckUnitOptions(map_format, options);
  MapSource source = ReadSource(args[0], map_format, options);
  const std::vector<MapJob> jobs = PlanMapJobs(source, options, format, args[1]);
  const std::string texture = options.relief ? "" : ReadTexture(options.texture);
  std::vector<Output> outputs = GuardMapOutputs(jobs, format, options, args[1]);
  uint64_t samples = 0, before = 0, after = 0;
  for (const MapJob& job : jobs) samples += uint64_t(job.width) * job.height;
  Progress progress = StartProgress(samples, "samples");
  for (size_t n = 0; n < jobs.size(); ++n) {
    const MapJob& job = jobs[n];
    Output& output = outputs[n];
    Map cut;
    const Map& map = MapOfJob(source, job, cut);
    // A surface with holes has no outline to close.
    if (options.solid && HoldsHoles(map)) FailAfterOpen(output, "--solid needs a map without holes!");
    std::vector<uint32_t> outline;
    AscScene scene = MeshMap(map, {job.x, job.y, source.height}, options, format, outline);
    // A Ctrl-C while a map is meshed ends the tool before it is written.
    CheckBreak();
    if (scene.meshes.front().faces.empty()) FailAfterOpen(output, "[infile] holds only holes there, no surface!");
    progress.done += uint64_t(job.width) * job.height / 2;
    ShowProgress(progress);
    // A format without a textured material passes the picture over.
    const bool relief = options.relief && format.texture != TexturePlace::kNone;
    const std::string picture = relief ? ReliefPng(source, job, map) : texture;
    CheckBreak();
    // The last mesh needs the map no more. What the map and the
    // triangulation held goes back to the system before the export's child
    // starts with a copy of this process.
    if (n + 1 == jobs.size()) {
      cut = Map{};
      source.whole = Map{};
    }
    malloc_trim(0);
    before += 2 * uint64_t(job.width - 1) * (job.height - 1);
    after += scene.meshes.front().faces.size();
    output.temp_folder = MakeTempFolder(output.folder);
    try {
      ShapeMapScene(scene, outline, options, format, output);
      ExportScene(scene, format, picture, true, output);
    } catch (const std::bad_alloc&) {
      FailAfterOpen(output, "Not enough memory!");
    }
    RemoveTempFolder(output);
    progress.done += uint64_t(job.width) * job.height - uint64_t(job.width) * job.height / 2;
    ShowProgress(progress);
  }
  EndProgress(progress);
  ReportFaces(before, after);
}

void CloseFiles(BlockFile& input, Output& output) {
  CloseFile(input);
  DropIoError();
  RemoveTempFolder(output);
}

}  // namespace

int main(int argc, char** argv) {
  StartTool(argc, argv);
  std::set_new_handler(OnOutOfMemory);
  // Assimp allocates and frees arrays of the whole mesh at every step; kept
  // in the heap, their pages are faulted in once instead of at every step.
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  mallopt(M_TOP_PAD, 64 << 20);
  BlockFile input;
  Output output;
  try {
    memory_reserve = new char[kMemoryReserveBytes];
    const std::vector<const ExportFormat*> formats = OfferedFormats();
    const std::vector<std::string> args = ShellArguments(argc, argv);
    if (HelpAsked(args)) ShowUsageWithFormats(formats, kExitNormal);
    if (args.size() < 3) ShowUsageWithFormats(formats, kExitFailure);
    CheckOptionsComeLast(args);
    const ExportFormat& format = ParseParams(formats, args[2]);
    const ExportOptions options = ParseOptions(args, format);
    MapFormat map_format;
    if (FormatFromName(args[0], map_format)) {
      ExportMap(args, map_format, format, options);
      EndTool(kExitNormal);
    }
    if (!options.map_option.empty()) Fatal(options.map_option + " needs a map as [infile]!");
    OpenInput(input, args[0]);
    const std::string texture = ReadTexture(options.texture);
    output = PrepareOutput(args[1], format, options);
    AscScene scene = ReadScene(input, output);
    ShapeScene(scene, options, format, output);
    ExportScene(scene, format, texture, false, output);
  } catch (const std::bad_alloc&) {
    FailAfterOpen(output, "Not enough memory!");
  }
  CloseFiles(input, output);
  EndTool(kExitNormal);
}
