// KOLMEXPORT: reads an .ASC scene, or meshes a map of the map library
// (whole, or in tiles that fit together), and writes the meshes in a format
// of today through Assimp.
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <deque>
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
#include "kit/ordered_work.h"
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
std::atomic<char*> memory_reserve = nullptr;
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
  // The workers may run out at once: the reserve goes back once.
  delete[] memory_reserve.exchange(nullptr);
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

// An export under way in its child: the output's number and the faces of
// its mesh as meshed.
struct ChildExport {
  size_t output;
  pid_t child;
  uint64_t faces;
};

// The outputs of a run: one for a scene, one a mesh for a map; the one
// under way, the exports whose children run, oldest first, and the block's
// folder that the run made (empty for none).
struct ExportRun {
  std::vector<ExportOutput> outputs;
  size_t current = 0;
  std::deque<ChildExport> children;
  std::string made_folder;
};

// What a run that does not end whole leaves: the children of the exports
// under way end, their temporary folders go, and a block's folder that the
// run made, with the tiles it put there.
void TakeBack(ExportRun& run) {
  for (const ChildExport& running : run.children) {
    kill(running.child, SIGKILL);
    WaitForChild(running.child);
  }
  run.children.clear();
  for (ExportOutput& output : run.outputs) RemoveTempFolder(output);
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

// What the export's child needs beside the scene, made ready in the
// output's temporary folder: what failed, the tool's line, or empty.
std::string_view StageExport(const ExportOutput& output, const AscScene& scene, const std::string& texture) {
  // Assimp's formats need a surface; without one some would write an empty
  // file and some nothing.
  if (FaceCount(scene) == 0) return "Error writing output file!";
  if (!StageTexture(texture, output)) return "Error writing output file!";
  return {};
}

// The scene into the output through the export's child, started: the
// child's pid, or -1 when the system has no process to spare.
pid_t StartExport(const ExportOutput& output, const AscScene& scene, const ExportFormat& format,
                  const std::string& texture, bool clamped) {
  const pid_t child = StartChild();
  if (child == 0) {
    in_export_child = true;
    std::set_new_handler(ChildOutOfMemory);
    _exit(static_cast<int>(WriteExport(scene, format, texture, clamped, output)));
  }
  return child;
}

// The export's child waited for, and the files put in place. However the
// child ends, the tool says what happened; a Ctrl-C ends the child at once.
// What failed, the tool's line, or empty: the files are in place, or a
// break stopped the export, which the caller acts on.
std::string_view FinishExport(const ExportOutput& output, pid_t child) {
  const ExportEnd end = ExportEndOf(WaitForChild(child));
  if (BreakRequest == kBreakRequested) return {};
  if (end != ExportEnd::kDone) return ExportEndMessage(end);
  if (!PutExportInPlace(output)) return "Error writing output file!";
  return {};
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
  problem = StageExport(output, scene, texture);
  if (!problem.empty()) FailRun(run, problem);
  // A break before the child starts ends the tool here; one after, however
  // soon, ends the wait for the child, which the timer that follows a break
  // interrupts.
  CheckBreakInRun(run);
  const pid_t child = StartExport(output, scene, *command.format, texture, false);
  if (child < 0) FailRun(run, "Not enough memory!");
  problem = FinishExport(output, child);
  CheckBreakInRun(run);
  if (!problem.empty()) FailRun(run, problem);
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

// The block's folder, made with the first tile when it is missing: what
// failed, the tool's line, or empty.
std::string_view MakeFolderOfBlock(const ExportCommand& command, ExportRun& run) {
  if (!command.options.tiles.block || run.current != 0) return {};
  const FolderEnd end = MakeBlockFolder(command.outfile);
  if (end == FolderEnd::kFailed) return FolderEndMessage(end);
  if (end == FolderEnd::kMade) run.made_folder = command.outfile;
  return {};
}

// A mesh of the map made ready for its export, and what failed (the tool's
// line), or empty.
struct MadeMesh {
  AscScene scene;
  std::string relief;  // the picture of --texture relief
  uint64_t faces = 0;  // as meshed
  std::string_view problem;
};

// One mesh of the map ready for its export, on one of the tool's workers
// (the network on `threads` of its own): 1. its samples, 2. meshed, 3. its
// picture, 4. shaped. A break ends the shaping early; the export that
// follows looks for it first.
void MakeMapMesh(const ExportCommand& command, const MapSource& source, const MapJob& job, int threads,
                 MadeMesh& made) {
  const ExportOptions& options = command.options;
  const ExportFormat& format = *command.format;
  made = MadeMesh{};
  try {
    Map cut;
    ReadEnd read;
    const Map* const map = MapOfJob(source, job, cut, read);
    if (map == nullptr) {
      made.problem = ReadEndMessage(read);
      return;
    }
    // A surface with holes has no outline to close.
    if (options.solid && HoldsHoles(*map)) {
      made.problem = "--solid needs a map without holes!";
      return;
    }
    std::vector<uint32_t> outline;
    made.problem = MeshMap(*map, job, source.height, options, format, threads, made.scene, outline);
    if (!made.problem.empty()) return;
    if (made.scene.meshes.front().faces.empty()) {
      made.problem = "[infile] holds only holes there, no surface!";
      return;
    }
    made.faces = made.scene.meshes.front().faces.size();
    // A format without a textured material passes the picture over.
    if (options.relief && format.texture != TexturePlace::kNone)
      made.problem = ReliefPng(source, job, *map, made.relief);
    if (!made.problem.empty()) return;
    made.problem = ShapeMapScene(made.scene, outline, options, format);
  } catch (const std::bad_alloc&) {
    made.problem = "Not enough memory!";
  }
  if (!made.problem.empty()) made.scene = AscScene{};
}

// The faces of the meshes, as they were and as meshed.
struct FaceCounts {
  uint64_t before = 0, after = 0;
};

// The oldest export under way finished: what failed, the tool's line, or
// empty: in place, or a break stopped it.
std::string_view FinishOldestExport(const std::vector<MapJob>& jobs, ExportRun& run, Progress& progress,
                                    FaceCounts& faces) {
  const ChildExport oldest = run.children.front();
  run.children.pop_front();
  ExportOutput& output = run.outputs[oldest.output];
  const std::string_view problem = FinishExport(output, oldest.child);
  if (!problem.empty() || BreakRequest == kBreakRequested) return problem;
  RemoveTempFolder(output);
  const MapJob& job = jobs[oldest.output];
  faces.before += 2 * uint64_t(job.width - 1) * (job.height - 1);
  faces.after += oldest.faces;
  progress.done += uint64_t(job.width) * job.height - uint64_t(job.width) * job.height / 2;
  ShowProgress(progress);
  return {};
}

// The exports under way finished in their order: what failed first, the
// tool's line, or empty.
std::string_view FinishExports(const std::vector<MapJob>& jobs, ExportRun& run, Progress& progress,
                               FaceCounts& faces) {
  while (!run.children.empty() && BreakRequest != kBreakRequested)
    if (const std::string_view problem = FinishOldestExport(jobs, run, progress, faces); !problem.empty())
      return problem;
  return {};
}

// One made mesh of the map, run.current, into its output, in the order of
// the outputs: the progress, the block's folder, the export's child
// started, with at most `children` of them running at once. What failed,
// the tool's line, or empty: under way, or a break stopped it. The exports
// before a mesh that fails are finished first, as one after another.
std::string_view ExportMadeMesh(const ExportCommand& command, MapSource& source, const std::vector<MapJob>& jobs,
                                const std::string& texture, size_t children, MadeMesh& made, ExportRun& run,
                                Progress& progress, FaceCounts& faces) {
  if (BreakRequest == kBreakRequested) return {};
  const auto after_earlier = [&](std::string_view problem) {
    const std::string_view earlier = FinishExports(jobs, run, progress, faces);
    return earlier.empty() ? problem : earlier;
  };
  if (!made.problem.empty()) return after_earlier(made.problem);
  const MapJob& job = jobs[run.current];
  const std::string& picture = command.options.relief ? made.relief : texture;
  try {
    progress.done += uint64_t(job.width) * job.height / 2;
    ShowProgress(progress);
    // The last mesh needs the map no more, nor does any worker. What the map
    // and the triangulation held goes back to the system before the
    // export's child starts with a copy of this process.
    if (run.current + 1 == jobs.size()) source.whole = Map{};
    malloc_trim(0);
    if (const std::string_view problem = MakeFolderOfBlock(command, run); !problem.empty())
      return after_earlier(problem);
    ExportOutput& output = run.outputs[run.current];
    if (!MakeTempFolder(output)) return after_earlier("Error opening output file!");
    if (const std::string_view problem = StageExport(output, made.scene, picture); !problem.empty())
      return after_earlier(problem);
    if (BreakRequest == kBreakRequested) return {};
    pid_t child = StartExport(output, made.scene, *command.format, picture, true);
    // The system may have no process to spare until an export under way ends.
    while (child < 0 && !run.children.empty()) {
      if (const std::string_view problem = FinishOldestExport(jobs, run, progress, faces);
          !problem.empty() || BreakRequest == kBreakRequested)
        return problem;
      child = StartExport(output, made.scene, *command.format, picture, true);
    }
    if (child < 0) return "Not enough memory!";
    run.children.push_back({run.current, child, made.faces});
    made = MadeMesh{};
    while (run.children.size() > children)
      if (const std::string_view problem = FinishOldestExport(jobs, run, progress, faces); !problem.empty())
        return problem;
  } catch (const std::bad_alloc&) {
    return after_earlier("Not enough memory!");
  }
  return {};
}

// The tiles of a batch for each thread: the batch waits for its slowest
// tile, and holds this many made meshes for each thread.
constexpr size_t kBatchPerThread = 2;

// A map meshed whole or in tiles, each tile a mesh of its own in the whole
// map's place, into its own output; the faces of all of them reported at
// the end. The tiles are meshed a batch at a time on the workers, one
// thread each where there are as many tiles; the process forks only between batches,
// with no other thread that could hold a lock the child would need. Their
// exports' children then run beside the next batch, as many at once as
// there are workers, and are put in place in order.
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
  uint64_t samples = 0;
  for (const MapJob& job : jobs) samples += uint64_t(job.width) * job.height;
  Progress progress = StartProgress(samples, "samples");
  FaceCounts faces;
  const int threads = WorkerThreads(options.threads);
  // Tiles beyond one a core would only wait for a core, and hold memory.
  const size_t tile_threads = static_cast<size_t>(std::min(threads, CoreCount()));
  // On one thread a mesh at a time, as the whole map's.
  const size_t batch = std::min(tile_threads == 1 ? 1 : kBatchPerThread * tile_threads, jobs.size());
  // On one thread the export waits for its child, as the whole map's does.
  const size_t children = tile_threads == 1 ? 0 : std::min(tile_threads, batch);
  std::vector<MadeMesh> made(batch);
  std::string_view problem;
  for (size_t first = 0; first < jobs.size() && problem.empty(); first += batch) {
    const size_t count = std::min(batch, jobs.size() - first);
    const int workers = static_cast<int>(std::min(tile_threads, count));
    const int mesh_threads = workers == 1 ? threads : std::max(1, static_cast<int>(tile_threads) / workers);
    if (workers == 1) {
      for (size_t k = 0; k < count; ++k) MakeMapMesh(command, source, jobs[first + k], mesh_threads, made[k]);
    } else {
      std::vector<MadeMesh> slots(static_cast<size_t>(workers) + 1);
      auto make = [&](int, size_t slot, size_t piece) {
        MakeMapMesh(command, source, jobs[first + piece], mesh_threads, slots[slot]);
      };
      auto take = [&](size_t slot, size_t piece) {
        made[piece] = std::move(slots[slot]);
        return BreakRequest != kBreakRequested;
      };
      const WorkEnd end = RunInOrder(workers, 1, count, make, take,
                                     [] { return BreakRequest != kBreakRequested; }, std::chrono::milliseconds(100));
      if (end == WorkEnd::kOutOfMemory) problem = "Not enough memory!";
    }
    // A Ctrl-C while a map is meshed ends the tool before it is written.
    CheckBreakInRun(run);
    for (size_t k = 0; k < count && problem.empty(); ++k) {
      run.current = first + k;
      problem = ExportMadeMesh(command, source, jobs, texture, children, made[k], run, progress, faces);
      CheckBreakInRun(run);
    }
  }
  if (problem.empty()) problem = FinishExports(jobs, run, progress, faces);
  CheckBreakInRun(run);
  if (!problem.empty()) FailRun(run, problem);
  EndProgress(progress);
  ReportFaces(faces.before, faces.after);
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
