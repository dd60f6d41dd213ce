// KOLMEXPORT: reads an .ASC scene and writes its meshes in a format of
// today through Assimp.
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "exporter/asc_reader.h"
#include "exporter/assimp_scene.h"
#include "kit/command_line.h"
#include "kit/fatal.h"
#include "kit/files.h"
#include "kit/guard.h"
#include "kit/runtime.h"

namespace {

constexpr int16_t kUsageColumns = 79;
constexpr size_t kReadBlockBytes = 64 * 1024;

std::vector<std::string> format_ids;
std::string format_id;
BlockFile input;
std::filesystem::path output_path;
std::filesystem::path output_folder;
// Assimp writes here, under the output's own name, so that the names of the
// files it adds beside it come out right; all of them are renamed into place.
std::filesystem::path temp_folder;
AscReader reader;
AscScene scene;
uint8_t read_block[kReadBlockBytes];

// The format ids, as few to a line as fit in kUsageColumns.
std::vector<std::string> FormatLines(const std::vector<std::string>& ids) {
  std::vector<std::string> lines;
  std::string line;
  for (const std::string& id : ids) {
    if (!line.empty() && line.size() + 1 + id.size() > kUsageColumns) {
      lines.push_back(line);
      line.clear();
    }
    line += line.empty() ? "  " + id : " " + id;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

[[noreturn]] void ShowUsageWithFormats(const std::vector<std::string>& ids) {
  const std::vector<std::string> format_lines = FormatLines(ids);
  std::vector<std::string_view> lines = {
      "Kolm Exporter v1.0", "Written by the kolm authors", "", "",
      "Usage: KOLMEXPORT.EXE [infile] [outfile] [format]", "", "[format] is one of:",
  };
  lines.insert(lines.end(), format_lines.begin(), format_lines.end());
  lines.insert(lines.end(), {"", "Example: KOLMEXPORT.EXE surface1.asc surface1.glb glb2"});
  ShowUsage(lines);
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

// The output is replaced only by a rename at the very end; what may be
// replaced is what the other tools could have emptied: a regular file that
// may be written.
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

// The output's folder without the "." steps and doubled slashes, which name
// the same folder: the temporary path inside it is longer than the output's
// own name and must still fit a path's limit whenever that name does.
std::filesystem::path FolderOf(const std::filesystem::path& output) {
  std::filesystem::path folder;
  for (const std::filesystem::path& part : output.parent_path())
    if (part != "." && !part.empty()) folder /= part;
  return folder.empty() ? "." : folder;
}

void OpenFiles(const std::string& input_name, const std::string& output_name) {
  OpenInput(input, input_name);
  // The output is replaced by a rename once the whole scene has been read,
  // so an output that names the input needs no care of its own.
  GuardOutput(output_name);
  CheckOutput(output_name);
  output_path = output_name;
  output_folder = FolderOf(output_path);
  std::string pattern = (output_folder / ".kolmexport-XXXXXX").string();
  if (output_path.filename().empty() || mkdtemp(pattern.data()) == nullptr)
    Fatal("Error opening output file!");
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
  }
  if (!FinishAsc(reader)) FailAfterOpen("Error reading input file!");
}

bool HasFaces() {
  for (const AscMesh& mesh : scene.meshes)
    if (!mesh.faces.empty()) return true;
  return false;
}

void ExportScene() {
  // Assimp's formats need a surface; without one some would write an empty
  // file and some nothing.
  if (!HasFaces()) FailAfterOpen("Error writing output file!");
  const std::filesystem::path written = temp_folder / output_path.filename();
  {
    const std::unique_ptr<aiScene> assimp_scene = BuildScene(scene, IsYUpFormat(format_id));
    if (!ExportWithAssimp(*assimp_scene, format_id, written.string()))
      FailAfterOpen("Error writing output file!");
  }
  if (BreakRequest) {
    RemoveTempFolder();
    CheckBreak();
  }
  // The files beside the output first, so that the output never names one
  // that is not there yet.
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(temp_folder, error)) {
    if (entry.path().filename() == written.filename()) continue;
    std::filesystem::rename(entry.path(), output_folder / entry.path().filename(), error);
    if (error) FailAfterOpen("Error writing output file!");
  }
  if (error) FailAfterOpen("Error writing output file!");
  std::filesystem::rename(written, output_path, error);
  if (error) FailAfterOpen("Error writing output file!");
}

void CloseFiles() {
  CloseFile(input);
  DropIoError();
  RemoveTempFolder();
}

}  // namespace

int main(int argc, char** argv) {
  StartTool(argc, argv);
  format_ids = ExportFormatIds();
  if (ArgumentCount() < 3) ShowUsageWithFormats(format_ids);
  ParseParams(ArgumentText(3));
  OpenFiles(ArgumentText(1), ArgumentText(2));
  ReadScene();
  ExportScene();
  CloseFiles();
  EndTool(kExitNormal);
}
