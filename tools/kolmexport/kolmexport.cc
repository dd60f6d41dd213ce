// KOLMEXPORT: reads an .ASC scene, or meshes a map of the map library
// (whole, or in tiles that fit together), and writes the meshes in a format
// of today through Assimp.
#include <malloc.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "exporter/asc_file.h"
#include "exporter/assimp_scene.h"
#include "exporter/binary_writers.h"
#include "exporter/export_child.h"
#include "exporter/export_formats.h"
#include "exporter/export_options.h"
#include "exporter/export_outputs.h"
#include "exporter/export_texture.h"
#include "exporter/map_export.h"
#include "exporter/scene_shape.h"
#include "kit/child_process.h"
#include "kit/command_line.h"
#include "kit/console.h"
#include "kit/fatal.h"
#include "kit/files.h"
#include "kit/format.h"
#include "kit/guard.h"
#include "kit/progress.h"
#include "kit/runtime.h"
#include "maps/map_formats.h"
#include "maps/map_reader.h"
#include "maps/tile_block.h"
#include "tools/kolmexport/export_command.h"

namespace {

constexpr int16_t kUsageColumns = 79;

// The state of the allocation handlers, which take no arguments: memory
// given back when it runs out, so that the temporary folder can still be
// removed and the message shown, and whether this is the export's child.
constexpr size_t kMemoryReserveBytes = 4 << 20;
char* memory_reserve = nullptr;
bool in_export_child = false;

[[noreturn]] void ChildOutOfMemory() { _exit(static_cast<int>(ExportEnd::kOutOfMemory)); }

}  // namespace

// Assimp and the libraries under it call malloc and carry on with what it
// returns; in the export's child an allocation that fails ends the child
// at once, which says so. (The sanitizers bring their own malloc.) The
// program's own malloc, for the program alone: in a library it would be
// every program's that links it, the tests' too.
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

// The outputs of a run: one for a scene, one a mesh for a map; the one
// under way, and the block's folder that the run made (empty for none).
struct ExportRun {
  std::vector<ExportOutput> outputs;
  size_t current = 0;
  std::string made_folder;
};

// What a run that does not end whole leaves: the temporary folder of the
// export under way goes, and a block's folder that the run made, with the
// tiles it put there.
void TakeBack(ExportRun& run) {
  if (run.current < run.outputs.size()) RemoveTempFolder(run.outputs[run.current]);
  if (run.made_folder.empty()) return;
  std::vector<std::string> names;
  for (const ExportOutput& output : run.outputs) {
    const std::vector<std::string> paths = ExportPaths(output);
    names.insert(names.end(), paths.begin(), paths.end());
  }
  TakeBackBlockFolder(run.made_folder, names);
  run.made_folder.clear();
}

[[noreturn]] void FailRun(ExportRun& run, std::string_view message) {
  TakeBack(run);
  Fatal(message);
}

// Between the long steps of the export: a Ctrl-C ends the tool there, what
// the run made taken back.
void CheckBreakInRun(ExportRun& run) {
  if (BreakRequest != kBreakRequested) return;
  TakeBack(run);
  CheckBreak();
}

// The picture --texture names, read before the output is asked about, so
// that a texture that cannot be had touches nothing; empty without a name.
std::string TextureOf(const std::string& name) {
  std::string png;
  const TextureEnd end = ReadTexture(name, png);
  if (end != TextureEnd::kRead) Fatal(TextureEndMessage(end));
  return png;
}

void GuardReplaced(const std::string& name) {
  GuardOutput(name);
  if (!MayReplaceExport(name)) Fatal("Error opening output file!");
}

// The guard of the output and of each file beside it, all before anything
// is written.
void GuardOutputs(const ExportOutput& output, bool folder_to_come) {
  // The temporary folder goes beside the output: a folder that cannot take
  // it is refused before any question is asked.
  if (!FolderTakesExport(output, folder_to_come)) Fatal("Error opening output file!");
  // The output is replaced once the whole scene has been read, so an output
  // that names the input needs no care of its own.
  GuardReplaced(output.path.string());
  for (const std::string& name : output.side_files) {
    if (name == output.path.filename()) Fatal("Error opening output file!");
    GuardReplaced(SidePath(output, name));
  }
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

void ReportFaces(uint64_t before, uint64_t after) {
  WriteText(Console, "Faces ", 0);
  WriteText(Console, std::to_string(before), 5);
  WriteText(Console, " before, ", 0);
  WriteText(Console, std::to_string(after), 5);
  WriteText(Console, " after", 0);
  WriteLineEnd(Console);
}

// The scene into the output under way, through the export's child, and the
// files put in place. However the child ends, the tool removes the
// temporary folder and says what happened; a Ctrl-C ends the child at once.
void ExportScene(ExportRun& run, const AscScene& scene, const ExportFormat& format, const std::string& texture,
                 bool clamped) {
  ExportOutput& output = run.outputs[run.current];
  // Assimp's formats need a surface; without one some would write an empty
  // file and some nothing.
  if (FaceCount(scene) == 0) FailRun(run, "Error writing output file!");
  if (!StageTexture(texture, output)) FailRun(run, "Error writing output file!");
  // A break before the child starts ends the tool here; one after, however
  // soon, ends the wait for the child, which the timer that follows a break
  // interrupts.
  CheckBreakInRun(run);
  const pid_t child = StartChild();
  if (child < 0) FailRun(run, "Not enough memory!");
  if (child == 0) {
    in_export_child = true;
    std::set_new_handler(ChildOutOfMemory);
    _exit(static_cast<int>(WriteExport(scene, format, texture, clamped, output)));
  }
  const ExportEnd end = ExportEndOf(WaitForChild(child));
  CheckBreakInRun(run);
  if (end != ExportEnd::kDone) FailRun(run, ExportEndMessage(end));
  if (!PutExportInPlace(output)) FailRun(run, "Error writing output file!");
}

// 1. the scene read whole, 2. shaped, 3. exported.
void ExportAscScene(const ExportCommand& command, ExportRun& run) {
  const ExportOptions& options = command.options;
  BlockFile input;
  OpenInput(input, command.infile);
  const std::string texture = TextureOf(options.texture);
  run.outputs.push_back(NameExport(command.outfile, *command.format, options));
  ExportOutput& output = run.outputs.back();
  GuardOutputs(output, false);
  if (!MakeTempFolder(output)) Fatal("Error opening output file!");
  AscScene scene;
  if (!ReadAscFile(input, scene)) FailRun(run, "Error reading input file!");
  SceneShape shape;
  std::string_view problem = SimplifyScene(scene, options, shape);
  CheckBreakInRun(run);
  if (!problem.empty()) FailRun(run, problem);
  if (options.simplify) ReportSimplified(shape.faces_before, shape.faces_after);
  problem = FinishScene(scene, options, *command.format, shape);
  CheckBreakInRun(run);
  if (!problem.empty()) FailRun(run, problem);
  ExportScene(run, scene, *command.format, texture, false);
  CloseFile(input);
  DropIoError();
  RemoveTempFolder(output);
}

// Every output of the map's jobs named and guarded before the first is
// written. A block's folder is made only with its first tile, so that a
// run that fails before leaves none.
void GuardMapOutputs(const std::vector<MapJob>& jobs, const ExportCommand& command, ExportRun& run) {
  const bool block = command.options.tiles.block;
  if (block && !MayHoldBlock(command.outfile)) Fatal("Error opening output file!");
  const bool folder_to_come = block && access(command.outfile.c_str(), F_OK) != 0;
  for (const MapJob& job : jobs) {
    run.outputs.push_back(NameExport(job.output, *command.format, command.options));
    GuardOutputs(run.outputs.back(), folder_to_come);
  }
}

// The block's folder, made with the first tile when it is missing.
void MakeFolderOfBlock(const ExportCommand& command, ExportRun& run) {
  if (!command.options.tiles.block || run.current != 0) return;
  const FolderEnd end = MakeBlockFolder(command.outfile);
  if (end == FolderEnd::kFailed) FailRun(run, FolderEndMessage(end));
  if (end == FolderEnd::kMade) run.made_folder = command.outfile;
}

// One mesh of the map into its output: 1. its samples, 2. meshed, 3. its
// picture, 4. shaped and exported. Returns the mesh's faces as meshed.
uint64_t ExportMapJob(const ExportCommand& command, MapSource& source, const MapJob& job, bool last,
                  const std::string& texture, ExportRun& run, Progress& progress) {
  const ExportOptions& options = command.options;
  const ExportFormat& format = *command.format;
  Map cut;
  ReadEnd read;
  const Map* const map = MapOfJob(source, job, cut, read);
  if (map == nullptr) FailRun(run, ReadEndMessage(read));
  // A surface with holes has no outline to close.
  if (options.solid && HoldsHoles(*map)) FailRun(run, "--solid needs a map without holes!");
  AscScene scene;
  std::vector<uint32_t> outline;
  if (const std::string_view problem = MeshMap(*map, job, source.height, options, format, scene, outline);
      !problem.empty())
    FailRun(run, problem);
  // A Ctrl-C while a map is meshed ends the tool before it is written.
  CheckBreakInRun(run);
  if (scene.meshes.front().faces.empty()) FailRun(run, "[infile] holds only holes there, no surface!");
  progress.done += uint64_t(job.width) * job.height / 2;
  ShowProgress(progress);
  // A format without a textured material passes the picture over.
  std::string picture = texture;
  if (options.relief && format.texture != TexturePlace::kNone)
    if (const std::string_view problem = ReliefPng(source, job, *map, picture); !problem.empty())
      FailRun(run, problem);
  CheckBreakInRun(run);
  // The last mesh needs the map no more. What the map and the
  // triangulation held goes back to the system before the export's child
  // starts with a copy of this process.
  if (last) {
    cut = Map{};
    source.whole = Map{};
  }
  malloc_trim(0);
  MakeFolderOfBlock(command, run);
  if (!MakeTempFolder(run.outputs[run.current])) FailRun(run, "Error opening output file!");
  const uint64_t faces = scene.meshes.front().faces.size();
  const std::string_view problem = ShapeMapScene(scene, outline, options, format);
  CheckBreakInRun(run);
  if (!problem.empty()) FailRun(run, problem);
  ExportScene(run, scene, format, picture, true);
  RemoveTempFolder(run.outputs[run.current]);
  return faces;
}

// A map meshed whole or in tiles, each tile a mesh of its own in the whole
// map's place, into its own output; the faces of all of them reported at
// the end.
void ExportMap(const ExportCommand& command, ExportRun& run) {
  const ExportOptions& options = command.options;
  MapSource source;
  if (const std::string_view problem = ReadMapSource(command.infile, command.map_format, options, source);
      !problem.empty())
    Fatal(problem);
  std::vector<MapJob> jobs;
  if (const std::string_view problem = PlanMapJobs(source, options, *command.format, command.outfile, jobs);
      !problem.empty())
    Fatal(problem);
  const std::string texture = options.relief ? "" : TextureOf(options.texture);
  GuardMapOutputs(jobs, command, run);
  uint64_t samples = 0, before = 0, after = 0;
  for (const MapJob& job : jobs) samples += uint64_t(job.width) * job.height;
  Progress progress = StartProgress(samples, "samples");
  for (run.current = 0; run.current < jobs.size(); ++run.current) {
    const MapJob& job = jobs[run.current];
    try {
      after += ExportMapJob(command, source, job, run.current + 1 == jobs.size(), texture, run, progress);
    } catch (const std::bad_alloc&) {
      FailRun(run, "Not enough memory!");
    }
    before += 2 * uint64_t(job.width - 1) * (job.height - 1);
    progress.done += uint64_t(job.width) * job.height - uint64_t(job.width) * job.height / 2;
    ShowProgress(progress);
  }
  EndProgress(progress);
  ReportFaces(before, after);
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
  ExportRun run;
  try {
    memory_reserve = new char[kMemoryReserveBytes];
    const std::vector<const ExportFormat*> formats = OfferedFormats();
    const ExportCommand command = ReadExportCommand(ShellArguments(argc, argv), formats);
    if (command.help) ShowUsageWithFormats(formats, kExitNormal);
    if (command.usage) ShowUsageWithFormats(formats, kExitFailure);
    if (!command.error.empty()) Fatal(command.error);
    if (command.map) ExportMap(command, run);
    else ExportAscScene(command, run);
  } catch (const std::bad_alloc&) {
    FailRun(run, "Not enough memory!");
  }
  EndTool(kExitNormal);
}
