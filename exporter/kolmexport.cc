// KOLMEXPORT: reads an .ASC scene and writes its meshes in a format of
// today through Assimp.
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "exporter/asc_reader.h"
#include "exporter/assimp_scene.h"
#include "kit/command_line.h"
#include "kit/console.h"
#include "kit/files.h"
#include "kit/format.h"
#include "kit/tool.h"

namespace {

constexpr int16_t kUsageColumns = 79;
constexpr size_t kReadBlockBytes = 64 * 1024;

std::vector<std::string> format_ids;
std::string format_id;
BlockFile input;
std::filesystem::path output_path;
std::filesystem::path output_folder;
// What Assimp writes the output as (ExportName), in the temporary folder.
std::string export_name;
// The files that the export adds beside the output, by name in its folder:
// the format's, and any that a step adds before GuardSideFiles (it writes
// its file into the temporary folder under that name). Each is guarded like
// the output before anything is written, and nothing else in the temporary
// folder may take a place.
std::vector<std::string> side_files;
// Assimp's files go here, though they name themselves as in the output's
// folder; all of them are put into place at the end.
std::filesystem::path temp_folder;
// Given back when memory runs out, so that the temporary folder can still
// be removed and the message shown.
constexpr size_t kMemoryReserveBytes = 4 << 20;
char* memory_reserve = nullptr;
AscReader reader;
AscScene scene;
uint8_t read_block[kReadBlockBytes];

void WriteLine(std::string_view text) {
  WriteText(Console, text, 0);
  WriteLineEnd(Console);
}

[[noreturn]] void ShowUsage() {
  WriteLine("Kolm Exporter v1.0");
  WriteLine("Written by the kolm authors");
  WriteLine("");
  WriteLine("");
  WriteLine("Usage: KOLMEXPORT.EXE [infile] [outfile] [format]");
  WriteLine("");
  WriteLine("[format] is one of:");
  std::string line;
  for (const std::string& id : format_ids) {
    if (!line.empty() && line.size() + 1 + id.size() > kUsageColumns) {
      WriteLine(line);
      line.clear();
    }
    line += line.empty() ? "  " + id : " " + id;
  }
  if (!line.empty()) WriteLine(line);
  WriteLine("");
  WriteLine("Example: KOLMEXPORT.EXE surface1.asc surface1.glb glb2");
  EndTool(kExitFailure);
}

bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch + 32) : ch; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

void ParseParams(const std::string& text3) {
  for (const std::string& id : format_ids)
    if (SameLetters(text3, id)) format_id = id;
  if (format_id.empty()) Fatal("[format] parameter error!");
}

void RemoveTempFolder() {
  if (temp_folder.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(temp_folder, ignored);
  temp_folder.clear();
}

[[noreturn]] void FailAfterOpen(std::string_view message) {
  RemoveTempFolder();
  Fatal(message);
}

// How the export's child process ends.
enum : uint8_t { kChildDone = 0, kChildFailed = 1, kChildOutOfMemory = 2 };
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
  if (!S_ISREG(info.st_mode)) Fatal("Error opening output file!");
  BlockFile probe;
  FileOpenMode = kOpenWriteOnly;
  OpenFile(probe, name);
  FileOpenMode = kOpenReadWrite;
  if (TakeIoError() != 0) Fatal("Error opening output file!");
  CloseFile(probe);
  TakeIoError();
}

// The output's folder without the "." steps and doubled slashes, which name
// the same folder: the temporary path inside it is longer than the output's
// own name and must still fit a path's limit whenever that name does.
std::filesystem::path FolderOf(const std::filesystem::path& output) {
  std::filesystem::path folder;
  for (const std::filesystem::path& part : output.parent_path())
    if (part != "." && !part.empty()) folder /= part;
  return folder.empty() ? "." : folder;
}

// The name under which a side file is shown and put into place: beside the
// output, as the user named it.
std::string SidePath(const std::string& name) { return (output_path.parent_path() / name).string(); }

void GuardSideFiles() {
  for (const std::string& name : side_files) {
    if (name == output_path.filename()) Fatal("Error opening output file!");
    GuardOutput(SidePath(name), nullptr);
    CheckOutput(SidePath(name));
  }
}

void OpenFiles(const std::string& input_name, const std::string& output_name) {
  OpenInput(input, input_name);
  output_path = output_name;
  output_folder = FolderOf(output_path);
  // The temporary folder goes beside the output: a folder that cannot take
  // it is refused before any question is asked.
  if (output_path.filename().empty() || access(output_folder.c_str(), W_OK | X_OK) != 0)
    Fatal("Error opening output file!");
  // The output is replaced once the whole scene has been read, so an output
  // that names the input needs no care of its own.
  GuardOutput(output_name, nullptr);
  CheckOutput(output_name);
  export_name = ExportName(output_path.filename().string(), format_id);
  for (const std::string& name : SideFileNames(export_name, format_id)) side_files.push_back(name);
  GuardSideFiles();
  std::string pattern = (output_folder / ".kolmexport-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) Fatal("Error opening output file!");
  temp_folder = pattern;
}

void ReadScene() {
  StartAsc(reader, scene);
  for (;;) {
    size_t transferred = 0;
    BlockRead(input, read_block, sizeof read_block, &transferred);
    if (TakeIoError() != 0) FailAfterOpen("Error reading input file!");
    if (transferred == 0) break;
    if (!FeedAsc(reader, read_block, transferred)) FailAfterOpen("Error reading input file!");
    if (reader.ended) break;
  }
  if (!FinishAsc(reader)) FailAfterOpen("Error reading input file!");
}

bool HasFaces() {
  for (const AscMesh& mesh : scene.meshes)
    if (!mesh.faces.empty()) return true;
  return false;
}

// Writes the finished file's bytes into the existing file itself, which
// keeps its other names and whatever links to it. The room is taken first,
// so that a full disk is found while the old contents are still whole.
bool CopyInto(const std::filesystem::path& from, const std::string& to) {
  const int source = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (source < 0) return false;
  const int target = open(to.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  struct stat info;
  bool ok = target >= 0 && fstat(source, &info) == 0;
  if (ok && info.st_size > 0 && fallocate(target, 0, 0, info.st_size) != 0)
    ok = errno == EOPNOTSUPP || errno == ENOSYS;
  for (off_t done = 0; ok && done < info.st_size;) {
    const ssize_t n = read(source, read_block, sizeof read_block);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0 && WriteFully(target, read_block, static_cast<size_t>(n)) == static_cast<size_t>(n);
    done += n;
  }
  ok = ok && ftruncate(target, info.st_size) == 0;
  if (target >= 0 && close(target) != 0) ok = false;
  close(source);
  return ok;
}

// A finished file takes the place of what the user had under that name: a
// plain file is replaced by a rename and keeps its mode and owner; a file
// with other names, and the file that a symbolic link names, are written in
// place.
bool PutInPlace(const std::filesystem::path& from, const std::string& to) {
  struct stat info;
  if (lstat(to.c_str(), &info) == 0) {
    if (S_ISLNK(info.st_mode) || info.st_nlink > 1) return CopyInto(from, to);
    if (geteuid() == 0 && chown(from.c_str(), info.st_uid, info.st_gid) != 0) return false;
    if (chmod(from.c_str(), info.st_mode & 07777) != 0) return false;
  }
  return rename(from.c_str(), to.c_str()) == 0;
}

// Assimp ends the program on some failures (a failed check, a write
// through the null pointer of an allocation that failed), so the export
// runs in a child process: however it ends, the tool removes the temporary
// folder and says what happened. A Ctrl-C ends the child at once.
void ExportInChild() {
  FlushConsole();
  const pid_t child = fork();
  if (child < 0) FailAfterOpen("Not enough memory!");
  if (child == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    signal(SIGINT, SIG_IGN);
    in_export_child = true;
    std::set_new_handler(ChildOutOfMemory);
    // The child ends without taking its scene apart.
    const std::unique_ptr<aiScene> assimp_scene = BuildScene(scene, IsYUpFormat(format_id));
    const bool done = ExportWithAssimp(*assimp_scene, format_id, (output_path.parent_path() / export_name).string(),
                                       temp_folder.string());
    FlushConsole();
    _exit(done ? kChildDone : kChildFailed);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) FailAfterOpen("Error writing output file!");
    if (BreakRequest) kill(child, SIGKILL);
  }
  if (BreakRequest) {
    RemoveTempFolder();
    CheckBreak();
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == kChildOutOfMemory) FailAfterOpen("Not enough memory!");
  if (!WIFEXITED(status) || WEXITSTATUS(status) != kChildDone) FailAfterOpen("Error writing output file!");
}

void ExportScene() {
  // Assimp's formats need a surface; without one some would write an empty
  // file and some nothing.
  if (!HasFaces()) FailAfterOpen("Error writing output file!");
  ExportInChild();
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(temp_folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name != export_name && std::find(side_files.begin(), side_files.end(), name) == side_files.end())
      FailAfterOpen("Error writing output file!");
  }
  if (error) FailAfterOpen("Error writing output file!");
  // The files beside the output first, so that the output never names one
  // that is not there yet.
  for (const std::string& name : side_files)
    if (std::filesystem::exists(temp_folder / name, error) && !PutInPlace(temp_folder / name, SidePath(name)))
      FailAfterOpen("Error writing output file!");
  if (!PutInPlace(temp_folder / export_name, output_path.string())) FailAfterOpen("Error writing output file!");
}

void CloseFiles() {
  CloseFile(input);
  TakeIoError();
  RemoveTempFolder();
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
  try {
    memory_reserve = new char[kMemoryReserveBytes];
    format_ids = ExportFormatIds();
    if (ArgumentCount() < 3) ShowUsage();
    ParseParams(ArgumentText(3));
    OpenFiles(ArgumentText(1), ArgumentText(2));
    ReadScene();
    ExportScene();
  } catch (const std::bad_alloc&) {
    FailAfterOpen("Not enough memory!");
  }
  CloseFiles();
  EndTool(kExitNormal);
}
